#include "office/instant.h"

#include "agent/utc_time.h"

namespace totem::office {

Instant SystemNow() { return agent::SystemNow(); }

std::string FormatUtc(Instant t) { return agent::FormatUtc(t); }

std::optional<Instant> ParseUtc(std::string_view text) { return agent::ParseRfc3339(text); }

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
