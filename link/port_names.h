#pragma once
// How a port name becomes the device a transmission opens. The name is
// resolved once, on the caller's thread; the port itself only ever sees a
// device path and reads no environment.
//
// On Linux "comN" (any case) is the link comN in the ports folder when there
// is one, else /dev/ttyS<N-1>; a name that starts with "/" is a device path;
// nothing else names a port. On Windows "comN" is the device "\\.\comN"
// (the only way to reach com10 and above), a name that starts with "\\.\"
// is a device of that namespace, and nothing else names a port either.
#include <optional>
#include <string>
#include <string_view>

#include "comm_port.h"

namespace totem {

// The device for a port name, or why there is none.
struct PortPath {
    std::string device;  // empty when the name gives no device
    PortOpenError error;
};

// Whether `name` is one this platform reads as a port ("comN", a device path
// on Linux, a "\\.\" device on Windows), without looking at the system:
// whether it opens is for later.
bool IsPortName(std::string_view name);

// ResolvePortName with this user's ports folder, read from the environment.
PortPath ResolvePortName(std::string_view name);

// Why `name` gives no device (`error`, from ResolvePortName; none for a name
// IsPortName refuses), in French: the name and what this platform calls a
// port, or the system's words.
std::string NoDeviceReason(std::string_view name, const PortOpenError& error);

// The port as a log line says it: "com2 (/dev/ttyS1)", a path given as
// itself once, or the name and why it gives no device.
std::string PortWords(std::string_view name, const PortPath& device);

// N of "comN", 1 to 255, no leading zero; nullopt for any other name.
std::optional<int> ComNumber(std::string_view name);

// The device `name` opens on Windows.
PortPath ResolveWindowsPortName(std::string_view name);

// NoDeviceReason as Windows reads names.
std::string WindowsNoDeviceReason(std::string_view name);

// $XDG_CONFIG_HOME/totem/ports, or ~/.config/totem/ports; empty when neither
// variable gives an absolute folder.
std::string PortsFolder(const char* xdgConfigHome, const char* home);

// The device `name` opens with the given ports folder (Linux).
PortPath ResolvePortName(std::string_view name, const std::string& portsFolder);

}  // namespace totem
