#pragma once
// What a display's worker does next, decided from its open sets and the time
// alone, so that every rule can be tried from a table with any clock.
#include <optional>
#include <vector>

#include "price_set.h"

namespace totem::agent {

struct RefreshPlan {
    std::int64_t everyMs = 0;        // 0: never
    std::optional<UtcMs> lastAckAt;  // the display's last acknowledged exchange
};

struct Decision {
    std::optional<std::int64_t> send;     // the set to send now
    std::vector<std::int64_t> supersede;  // due sets a newer due one replaces
    bool refresh = false;                 // send the shown prices again now
    std::optional<UtcMs> wakeAt;          // sleep until then (or a request)
};

// `open` holds the display's pending and failed sets. At its time the newest
// due set is sent and the older due ones are superseded; a set with a retry
// time waits for it; with nothing due, the shown prices are sent again every
// refresh period.
Decision Decide(const std::vector<PriceSet>& open, const RefreshPlan& refresh, UtcMs now);

// The wait before the next try of a set whose `failures`-th exchange failed:
// 2 s, 5 s, 15 s, 60 s, then every 5 minutes.
std::int64_t RetryDelayMs(int failures);

}  // namespace totem::agent
