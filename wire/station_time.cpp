/*
 * Converts a station's time between text and an instant paired with an offset in minutes, and
 * words its date and clock either at that offset or in UTC.
 */
#include "wire/station_time.h"

#include <chrono>

#include "platform/utc_time.h"

namespace totem::wire {

std::string FormatStationTime(const StationTime& t) {
    return platform::FormatRfc3339(t.at, std::chrono::minutes(t.offsetMinutes));
}

std::optional<StationTime> ParseStationTime(std::string_view text) {
    const auto t = platform::ParseRfc3339Zoned(text);
    if (!t) return std::nullopt;
    return StationTime{t->at, static_cast<int>(t->offset.count())};
}

// The instant stays the same in both branches; only the offset passed on differs, and the suffix
// is added just for UTC.
std::string DateTimeWords(const StationTime& t, bool utc) {
    if (utc) return platform::FormatDateWords(t.at, std::chrono::seconds(0)) + " UTC";
    return platform::FormatDateWords(t.at, std::chrono::minutes(t.offsetMinutes));
}

std::string ClockWords(const StationTime& t, bool utc) {
    if (utc) return platform::FormatClockWords(t.at, std::chrono::seconds(0)) + " UTC";
    return platform::FormatClockWords(t.at, std::chrono::minutes(t.offsetMinutes));
}

}  // namespace totem::wire
