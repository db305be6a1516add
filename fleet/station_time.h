#pragma once
// The station's own times: an instant with this machine's UTC offset at it,
// as the station's report carries them. For the system's zone.
#include <string>

#include "platform/time_types.h"
#include "wire/station_time.h"

namespace totem::fleet {

// The offset of this machine's zone at `t`, in minutes east of UTC.
int LocalOffsetMinutes(platform::Instant t);
// `t` with that offset.
wire::StationTime LocalStationTime(platform::Instant t);
// RFC 3339 with that offset.
std::string FormatLocalTime(platform::Instant t);

}  // namespace totem::fleet
