#pragma once
// How a port name becomes a device on Linux. "comN" (any case) is the link
// comN in the ports folder when there is one, else /dev/ttyS<N-1>; a name that
// starts with "/" is a device path; nothing else names a port.
#include <optional>
#include <string>
#include <string_view>

namespace totem {

// N of "comN", 1 to 255, no leading zero; nullopt for any other name.
std::optional<int> ComNumber(std::string_view name);

// $XDG_CONFIG_HOME/totem/ports, or ~/.config/totem/ports; empty when neither
// variable gives an absolute folder.
std::string PortsFolder(const char* xdgConfigHome, const char* home);

// The device to open for `name`, or nullopt when the name is no port.
std::optional<std::string> ResolvePortPath(std::string_view name, const std::string& portsFolder);

// ResolvePortPath with the ports folder of this user's environment.
std::optional<std::string> ResolvePortPath(std::string_view name);

}  // namespace totem
