#pragma once
// An instant in the zone of the station (TZ, else the system's zone), for
// what a person reads. One file per platform (local_time_posix.cpp,
// local_time_win32.cpp).
#include <ctime>
#include <optional>

#include "platform/time_types.h"

namespace totem::platform {

struct LocalTime {
    std::tm fields{};
    long offsetSeconds = 0;  // east of UTC: +3600 for Paris in winter
};

std::optional<LocalTime> ToLocalTime(std::time_t seconds);

// The zone's offset east of UTC at `t`, for the formatters of utc_time.h;
// nullopt when the system cannot tell.
std::optional<std::chrono::seconds> LocalOffset(Instant t);

}  // namespace totem::platform
