#include "platform/local_time.h"

namespace totem::platform {

std::optional<std::chrono::seconds> LocalOffset(Instant t) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(t);
    const auto local = ToLocalTime(static_cast<std::time_t>(whole.time_since_epoch().count()));
    if (!local) return std::nullopt;
    return std::chrono::seconds(local->offsetSeconds);
}

}  // namespace totem::platform
