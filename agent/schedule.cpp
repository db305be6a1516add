/*
 * Picks a display's next action from its open sets, the refresh plan and the time, keeping no
 * state between calls. Due sets come first; a refresh is considered only when none is due. wakeAt
 * keeps the earliest of the moments met on the way.
 */
#include "schedule.h"

#include <algorithm>
#include <array>

namespace totem::agent {

namespace {

void WakeAt(Decision& d, UtcMs t) {
    if (!d.wakeAt || t < *d.wakeAt) d.wakeAt = t;
}

}  // namespace

Decision Decide(const std::vector<PriceSet>& open, const RefreshPlan& refresh, UtcMs now) {
    Decision d;
    const PriceSet* newest = nullptr;
    for (const PriceSet& s : open) {
        const UtcMs at = EffectiveAt(s);
        if (at > now) {
            WakeAt(d, at);
            continue;
        }
        // At equal times the higher id wins, so the order of the sets does not matter.
        if (newest == nullptr || at > EffectiveAt(*newest) ||
            (at == EffectiveAt(*newest) && s.id > newest->id)) {
            newest = &s;
        }
    }
    for (const PriceSet& s : open) {
        if (&s != newest && EffectiveAt(s) <= now) d.supersede.push_back(s.id);
    }
    if (newest != nullptr) {
        // A due set waiting for its retry still ends the decision: neither an older set nor a
        // refresh goes out meanwhile.
        if (newest->retryAt && *newest->retryAt > now) {
            WakeAt(d, *newest->retryAt);
        } else {
            d.send = newest->id;
        }
        return d;
    }
    if (refresh.everyMs > 0 && refresh.lastAckAt) {
        const UtcMs next = *refresh.lastAckAt + refresh.everyMs;
        if (next <= now) {
            d.refresh = true;
        } else {
            WakeAt(d, next);
        }
    }
    return d;
}

std::int64_t RetryDelayMs(int failures) {
    static constexpr std::array<std::int64_t, 4> kFirst{2'000, 5'000, 15'000, 60'000};
    if (failures < 1) return kFirst[0];
    // The fourth failure waits 60 s, from kFirst[3]; the fifth waits 300 s.
    if (failures <= static_cast<int>(kFirst.size())) return kFirst[failures - 1];
    return 300'000;
}

}  // namespace totem::agent
