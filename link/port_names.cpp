// The port names, as both platforms read them.
#include "port_names.h"

namespace totem {

std::optional<int> ComNumber(std::string_view name) {
    if (name.size() < 4 || name.size() > 6) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if ((name[i] | 0x20) != "com"[i]) return std::nullopt;
    }
    const std::string_view digits = name.substr(3);
    if (digits[0] == '0') return std::nullopt;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 255) return std::nullopt;
    return n;
}

PortPath ResolveWindowsPortName(std::string_view name) {
    const PortPath notFound{{}, {PortError::NotFound, 0, {}}};
    // Windows finds "com10" and above only in the device namespace; a plain
    // "com10" is looked for as a file. The prefix changes nothing for com1 to
    // com9.
    if (ComNumber(name)) return {"\\\\.\\" + std::string(name), {}};
    // A device by its own name (an adapter whose driver does not call its
    // ports COMn). Only one name of the local device namespace: no "\\server",
    // no path into a device, no file on disk ever gets a price frame.
    constexpr std::string_view kDevices = "\\\\.\\";
    if (name.substr(0, kDevices.size()) != kDevices) return notFound;
    const std::string_view device = name.substr(kDevices.size());
    if (device.empty() || device.size() > 64) return notFound;
    for (const char c : device) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return notFound;
    }
    return {std::string(name), {}};
}

std::string WindowsNoDeviceReason(std::string_view name) {
    // A configuration written for Linux names its port by its device.
    const bool devPath = name.substr(0, 5) == "/dev/";
    return "« " + std::string(name) + " » n'est pas un port sous Windows (COM1 à COM255, ou " +
           "\\\\.\\NOM)" + (devPath ? " : un chemin /dev n'y existe pas" : "");
}

std::string PortWords(std::string_view name, const PortPath& device) {
    if (device.device.empty())
        return std::string(name) + " (aucun périphérique : " + NoDeviceReason(name, device.error) +
               ")";
    if (device.device == name) return device.device;
    return std::string(name) + " (" + device.device + ")";
}

}  // namespace totem
