#include "platform/local_time.h"

namespace totem::platform {

std::optional<LocalTime> ToLocalTime(std::time_t seconds) {
    LocalTime t;
    if (::localtime_r(&seconds, &t.fields) == nullptr) return std::nullopt;
    t.offsetSeconds = t.fields.tm_gmtoff;
    return t;
}

}  // namespace totem::platform
