#pragma once
// The station's own times: an instant with this machine's UTC offset at it,
// as the station's report carries them. For the system's zone.
#include <string>

#include "journal/price_set.h"
#include "wire/station_time.h"

namespace totem::fleet {

// The offset of this machine's zone at `t`, in minutes east of UTC.
int LocalOffsetMinutes(agent::Instant t);
// `t` with that offset.
wire::StationTime LocalStationTime(agent::Instant t);
// RFC 3339 with that offset.
std::string FormatLocalTime(agent::Instant t);

}  // namespace totem::fleet
