/*
 * Passes clock reading and UTC text on to the platform layer, and reads the short durations of the
 * settings itself.
 */
#include "office/instant.h"

#include <algorithm>

#include "border/number.h"
#include "platform/utc_time.h"

namespace totem::office {

Instant SystemNow() { return platform::SystemNow(); }

std::string FormatUtc(Instant t) { return platform::FormatUtc(t); }

std::optional<Instant> ParseUtc(std::string_view text) { return platform::ParseRfc3339(text); }

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
    // With digits alone the search finds nothing; the minimum then leaves an empty unit, which
    // matches no entry and is refused.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const auto number = border::ParseNumber(text.substr(0, digits), 1'000'000'000);
    if (!number || *number == 0) return std::nullopt;
    const auto n = static_cast<std::int64_t>(*number);
    static const std::pair<std::string_view, std::int64_t> kUnits[] = {
        {"s", 1}, {"min", 60}, {"h", 3600}, {"j", 86400}};
    const std::string_view unit = text.substr(digits);
    for (const auto& [name, seconds] : kUnits) {
        if (unit == name) {
            // Checked before multiplying, so the product cannot overflow: "366j" passes, "367j"
            // does not.
            if (n > 366 * 86400 / seconds) return std::nullopt;  // more than a year is a typo
            return std::chrono::seconds(n * seconds);
        }
    }
    return std::nullopt;
}

}  // namespace totem::office
