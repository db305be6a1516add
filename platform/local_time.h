#pragma once
// An instant in the zone of the station (TZ, else the system's zone), for
// what a person reads. One file per platform (local_time_posix.cpp,
// local_time_win32.cpp).
#include <ctime>
#include <optional>

namespace totem::platform {

struct LocalTime {
    std::tm fields{};
    long offsetSeconds = 0;  // east of UTC: +3600 for Paris in winter
};

std::optional<LocalTime> ToLocalTime(std::time_t seconds);

}  // namespace totem::platform
