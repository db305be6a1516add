#include "port_names.h"

namespace totem {

PortPath ResolvePortName(std::string_view name) {
    // Windows finds "com10" and above only in the device namespace; a plain
    // "com10" is looked for as a file. The prefix changes nothing for com1 to
    // com9, and it keeps any other name from ever opening a file on disk.
    if (name.find('\0') != std::string_view::npos) return {{}, {PortError::NotFound, 0, {}}};
    if (name.rfind("\\\\", 0) == 0) return {std::string(name), {}};
    return {"\\\\.\\" + std::string(name), {}};
}

}  // namespace totem
