#pragma once
// The Prometheus text format, as the agent's /metrics and head office's
// write it.
#include <string>
#include <string_view>

namespace totem::border {

// A label's value between its quotes: a backslash, a quote and a line end
// escaped, so no value can end the line or the label early.
std::string PrometheusLabel(std::string_view value);

// The "# HELP" and "# TYPE" lines that open a family.
void PrometheusFamily(std::string& out, std::string_view name, std::string_view type,
                      std::string_view help);

}  // namespace totem::border
