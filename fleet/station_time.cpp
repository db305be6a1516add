#include "fleet/station_time.h"

#include <chrono>

#include "platform/local_time.h"
#include "platform/utc_time.h"

namespace totem::fleet {

std::string FormatStationTime(const StationTime& t) {
    return platform::FormatRfc3339(t.at, std::chrono::minutes(t.offsetMinutes));
}

int LocalOffsetMinutes(agent::Instant t) {
    const auto offset = platform::LocalOffset(t);
    return offset ? static_cast<int>(offset->count() / 60) : 0;
}

std::string FormatLocalTime(agent::Instant t) {
    return FormatStationTime({t, LocalOffsetMinutes(t)});
}

std::optional<StationTime> ParseStationTime(std::string_view text) {
    const auto t = platform::ParseRfc3339Zoned(text);
    if (!t) return std::nullopt;
    return StationTime{t->at, static_cast<int>(t->offset.count())};
}

std::string DateTimeWords(const StationTime& t, bool utc) {
    if (utc) return platform::FormatDateWords(t.at, std::chrono::seconds(0)) + " UTC";
    return platform::FormatDateWords(t.at, std::chrono::minutes(t.offsetMinutes));
}

std::string ClockWords(const StationTime& t, bool utc) {
    if (utc) return platform::FormatClockWords(t.at, std::chrono::seconds(0)) + " UTC";
    return platform::FormatClockWords(t.at, std::chrono::minutes(t.offsetMinutes));
}

}  // namespace totem::fleet
