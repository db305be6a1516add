/*
 * Gives the agent's real clock its time, read through SystemNowMs.
 */
#include "clock.h"

#include "utc_time.h"

namespace totem::agent {

UtcMs SystemClock::Now() { return SystemNowMs(); }

}  // namespace totem::agent
