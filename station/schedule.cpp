#include "schedule.h"

#include <algorithm>
#include <array>

namespace totem::agent {

namespace {

// Made for a time after it was taken: "at 06:00". A time already past when
// the set was taken means "now".
bool Scheduled(const PriceSet& s) { return s.at && *s.at > s.createdAt; }

Instant TakesEffect(const PriceSet& s) { return Scheduled(s) ? *s.at : s.createdAt; }

// Both due: the newer set replaces the older one unless the older one's time
// came after the newer one took effect. Instants of one set are compared
// with instants of another only through a schedule a person gave, so a step
// of the clock between two immediate sets cannot reorder them.
bool Replaces(const PriceSet& newer, const PriceSet& older) {
    return !(Scheduled(older) && *older.at > TakesEffect(newer));
}

}  // namespace

Decision Decide(const std::vector<OpenSet>& open, const RefreshPlan& refresh, Instant wallNow,
                SteadyTime steadyNow) {
    Decision d;
    std::vector<const OpenSet*> due;
    for (const OpenSet& o : open) {
        if (o.set.at && *o.set.at > wallNow) {
            d.wake.Wall(*o.set.at);
        } else {
            due.push_back(&o);
        }
    }
    std::sort(due.begin(), due.end(),
              [](const OpenSet* a, const OpenSet* b) { return a->set.id < b->set.id; });
    const OpenSet* winner = nullptr;
    for (const OpenSet* o : due) {
        if (winner == nullptr || Replaces(o->set, winner->set)) winner = o;
    }
    for (const OpenSet* o : due) {
        if (o != winner) d.supersede.push_back(o->set.id);
    }
    if (winner != nullptr) {
        if (winner->retryDue && *winner->retryDue > steadyNow) {
            d.wake.Steady(*winner->retryDue);
        } else {
            d.send = winner->set.id;
        }
        return d;
    }
    if (refresh.every > Millis(0) && refresh.lastAck) {
        const SteadyTime next = *refresh.lastAck + refresh.every;
        if (next <= steadyNow) {
            d.refresh = true;
        } else {
            d.wake.Steady(next);
        }
    }
    return d;
}

Millis RetryDelay(int failures) {
    static constexpr std::array<Millis, 4> kFirst{Millis(2'000), Millis(5'000), Millis(15'000),
                                                  Millis(60'000)};
    if (failures < 1) return kFirst[0];
    if (failures <= static_cast<int>(kFirst.size())) return kFirst[failures - 1];
    return Millis(300'000);
}

}  // namespace totem::agent
