/*
 * Answers the port-name calls by the Windows rules, from the name's text alone.
 */
#include "port_names.h"

namespace totem {

bool IsPortName(std::string_view name) { return !ResolveWindowsPortName(name).device.empty(); }

PortPath ResolvePortName(std::string_view name) { return ResolveWindowsPortName(name); }

// The error is ignored: resolving here fails only with NotFound.
std::string NoDeviceReason(std::string_view name, const PortOpenError&) {
    return WindowsNoDeviceReason(name);
}

}  // namespace totem
