// Any text as a port name: only "comN" (1 to 255) and an absolute path give
// a device, and a comN gives its link in the ports folder or its own ttyS.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "link/port_names.h"

using namespace totem;

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    const auto n = ComNumber(name);
    if (n) {
        FUZZ_CHECK(*n >= 1 && *n <= 255);
        FUZZ_CHECK(Lower(name) == "com" + std::to_string(*n));
    }

    // A folder that is not there: every comN falls back to its ttyS.
    const PortPath p = ResolvePortName(name, "/nonexistent/totem/ports");
    const bool absolute = !name.empty() && name[0] == '/' && name.find('\0') == name.npos;
    if (absolute)
        FUZZ_CHECK(p.device == name);
    else if (n)
        FUZZ_CHECK(p.device == "/dev/ttyS" + std::to_string(*n - 1));
    else
        FUZZ_CHECK(p.device.empty() && p.error.kind == PortError::NotFound);

    // The same text as the two variables the ports folder comes from.
    const std::string xdg(name.substr(0, name.find('\0')));
    const std::string home(name.find('\0') == name.npos ? "" : name.substr(name.find('\0') + 1));
    const std::string folder = PortsFolder(xdg.c_str(), home.c_str());
    if (!folder.empty()) {
        FUZZ_CHECK(folder[0] == '/');
        FUZZ_CHECK(folder == xdg + "/totem/ports" ||
                   folder == std::string(home.c_str()) + "/.config/totem/ports");
    }
    return 0;
}
