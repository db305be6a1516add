#include "system_ports.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "link/port_names.h"

namespace totem {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// COMn by its number; any other name after them, in the order of the names.
std::tuple<int, std::string> SortKey(const SystemPort& p) {
    const auto n = ComNumber(Lower(p.name));
    return {n ? *n : 1000, Lower(p.name)};
}

std::string Padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::string FormatSystemPorts(std::vector<SystemPort> ports) {
    if (ports.empty()) return "Aucun port série sur ce PC.\n";
    std::stable_sort(ports.begin(), ports.end(), [](const SystemPort& a, const SystemPort& b) {
        return SortKey(a) < SortKey(b);
    });
    std::string out = "Ports série de ce PC :\n";
    for (const auto& p : ports) {
        // com1 to com255 are the names --port takes; a port the system names
        // otherwise is opened by its device name.
        const std::string name = Lower(p.name);
        const std::string option = ComNumber(name) ? name : "\\\\.\\" + p.name;
        std::string line = "  " + Padded(option, 7) + " " + Padded("\\\\.\\" + p.name, 11) + " ";
        line += p.friendlyName.empty() ? p.kernelDevice : p.friendlyName;
        out += line + "\n";
    }
    return out;
}

}  // namespace totem
