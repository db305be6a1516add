#pragma once
// A station's times go out with its own UTC offset
// ("2026-12-22T06:00:00.120+01:00"), so that head office can show each
// station's times as its people read them. Pure, but for the system's zone.
#include <optional>
#include <string>
#include <string_view>

#include "journal/price_set.h"

namespace totem::fleet {

struct StationTime {
    agent::Instant at{};
    int offsetMinutes = 0;  // east of UTC
};

// RFC 3339 with milliseconds and the offset: "+01:00", or "Z" for 0.
std::string FormatStationTime(const StationTime& t);
// The same for an instant in this machine's zone (the station's).
std::string FormatLocalTime(agent::Instant t);
// The offset of this machine's zone at `t`, in minutes east of UTC.
int LocalOffsetMinutes(agent::Instant t);

// An RFC 3339 time with its offset kept; nullopt when it is not one.
std::optional<StationTime> ParseStationTime(std::string_view text);

// For people: "22/12/2026 06:00:00" in the station's time, or with `utc`
// "22/12/2026 05:00:00 UTC".
std::string DateTimeWords(const StationTime& t, bool utc);
// "06:00:00", or "05:00:00 UTC".
std::string ClockWords(const StationTime& t, bool utc);

}  // namespace totem::fleet
