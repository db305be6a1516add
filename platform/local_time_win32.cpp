#include "platform/local_time.h"

namespace totem::platform {

std::optional<LocalTime> ToLocalTime(std::time_t seconds) {
    LocalTime t;
    if (localtime_s(&t.fields, &seconds) != 0) return std::nullopt;
    // The C library's %z gives the zone's name here, not its offset: the
    // local fields read as UTC, less the instant, are the offset.
    std::tm copy = t.fields;
    const std::time_t asUtc = _mkgmtime(&copy);
    if (asUtc == -1) return std::nullopt;
    t.offsetSeconds = static_cast<long>(asUtc - seconds);
    return t;
}

}  // namespace totem::platform
