#pragma once
// What a display's worker does next, decided from its open sets and the time
// alone, so that every rule can be tried from a table with any clock.
#include <optional>
#include <vector>

#include "journal/price_set.h"

namespace totem::station {

struct OpenSet {
    journal::PriceSet set;
    std::optional<platform::SteadyTime> retryDue;  // a failed set's next try
};

struct RefreshPlan {
    platform::Millis every{0};                    // 0: never
    std::optional<platform::SteadyTime> lastAck;  // the display's last acknowledged exchange
};

struct Decision {
    std::optional<std::int64_t> send;     // the set to send now
    std::vector<std::int64_t> supersede;  // due sets a newer due one replaces
    bool refresh = false;                 // send the shown prices again now
    journal::WakeAt wake;                 // sleep until then (or a request)
};

// `open` holds the display's pending and failed sets. A set is due at its
// `at` on the wall clock, at once without one. Of the due sets the newest
// (the one the station took last, by id) is sent and the others superseded,
// except that an older set scheduled for a time after the newer one took
// effect comes after it: the timeline of instructions decides, and a clock
// set back cannot make an older immediate set win. A failed set waits for its
// retry on the steady clock; with nothing due, the shown prices are sent
// again every refresh period, also on the steady clock.
Decision Decide(const std::vector<OpenSet>& open, const RefreshPlan& refresh,
                platform::Instant wallNow, platform::SteadyTime steadyNow);

// The wait before the next try of a set whose `failures`-th exchange failed:
// 2 s, 5 s, 15 s, 60 s, then every 5 minutes.
platform::Millis RetryDelay(int failures);

}  // namespace totem::station
