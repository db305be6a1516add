#include "fleet/station_time.h"

#include <ctime>

#include "agent/local_time.h"

namespace totem::fleet {

int LocalOffsetMinutes(agent::Instant t) {
    const auto local = agent::ToLocalTime(static_cast<std::time_t>(agent::ToUnixMs(t) / 1000));
    return local ? static_cast<int>(local->offsetSeconds / 60) : 0;
}

wire::StationTime LocalStationTime(agent::Instant t) { return {t, LocalOffsetMinutes(t)}; }

std::string FormatLocalTime(agent::Instant t) {
    return wire::FormatStationTime(LocalStationTime(t));
}

}  // namespace totem::fleet
