/*
 * Pairs an instant with the machine's UTC offset at that instant and formats the pair.
 */
#include "fleet/station_time.h"

#include "platform/local_time.h"

namespace totem::fleet {

int LocalOffsetMinutes(platform::Instant t) {
    const auto offset = platform::LocalOffset(t);
    // A count of 3600 gives 60; no offset gives 0.
    return offset ? static_cast<int>(offset->count() / 60) : 0;
}

wire::StationTime LocalStationTime(platform::Instant t) { return {t, LocalOffsetMinutes(t)}; }

std::string FormatLocalTime(platform::Instant t) {
    return wire::FormatStationTime(LocalStationTime(t));
}

}  // namespace totem::fleet
