/*
 * Builds pieces of the Prometheus text format as strings.
 */
#include "border/prometheus.h"

namespace totem::border {

std::string PrometheusLabel(std::string_view value) {
    std::string out;
    for (const char c : value) {
        // A real line end becomes two characters, a backslash and an n.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Appends to `out`; name, type and help are written unescaped, so none may hold a line end.
void PrometheusFamily(std::string& out, std::string_view name, std::string_view type,
                      std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

}  // namespace totem::border
