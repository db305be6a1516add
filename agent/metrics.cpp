#include "metrics.h"

#include <cstdio>

namespace totem::agent {

namespace {

// Label values are ours (ids, codes), but a quote or a backslash would
// break the line: escape as the format says.
std::string Label(const std::string& v) {
    std::string out;
    for (const char c : v) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string RenderMetrics(const std::vector<DisplayView>& displays) {
    std::string out;
    out +=
        "# HELP totem_exchanges_total Exchanges with the display since the agent started, by "
        "result and diagnosis.\n# TYPE totem_exchanges_total counter\n";
    for (const DisplayView& d : displays) {
        for (const auto& [key, count] : d.counts) {
            out += "totem_exchanges_total{display=\"" + Label(d.id) + "\",result=\"" +
                   Label(key.first) + "\",diagnosis=\"" + Label(key.second) + "\"} " +
                   std::to_string(count) + "\n";
        }
    }
    out +=
        "# HELP totem_last_acknowledged_timestamp_seconds When the display last acknowledged "
        "a price set.\n# TYPE totem_last_acknowledged_timestamp_seconds gauge\n";
    for (const DisplayView& d : displays) {
        if (!d.shownAt) continue;
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", static_cast<double>(ToUnixMs(*d.shownAt)) / 1000.0);
        out += "totem_last_acknowledged_timestamp_seconds{display=\"" + Label(d.id) + "\"} " + t +
               "\n";
    }
    out +=
        "# HELP totem_pending_sets Price sets not yet applied (pending, sending or failed and "
        "retried).\n# TYPE totem_pending_sets gauge\n";
    for (const DisplayView& d : displays) {
        out += "totem_pending_sets{display=\"" + Label(d.id) + "\"} " +
               std::to_string(d.open.size()) + "\n";
    }
    return out;
}

}  // namespace totem::agent
