#include "office/instant.h"

#include "agent/utc_time.h"

namespace totem::office {

Instant SystemNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

std::string FormatUtc(Instant t) { return agent::FormatUtc(ToUtcMs(t)); }

std::optional<Instant> ParseUtc(std::string_view text) {
    const auto ms = agent::ParseRfc3339(text);
    if (!ms) return std::nullopt;
    return FromUtcMs(*ms);
}

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
    std::size_t digits = 0;
    std::int64_t n = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (n > 1'000'000'000) return std::nullopt;
        n = n * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || n == 0) return std::nullopt;
    static const std::pair<std::string_view, std::int64_t> kUnits[] = {
        {"s", 1}, {"min", 60}, {"h", 3600}, {"j", 86400}};
    const std::string_view unit = text.substr(digits);
    for (const auto& [name, seconds] : kUnits) {
        if (unit == name) {
            if (n > 366 * 86400 / seconds) return std::nullopt;  // more than a year is a typo
            return std::chrono::seconds(n * seconds);
        }
    }
    return std::nullopt;
}

}  // namespace totem::office
