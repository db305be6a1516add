#include "port_names.h"

namespace totem {

PortPath ResolvePortName(std::string_view name) { return ResolveWindowsPortName(name); }

}  // namespace totem
