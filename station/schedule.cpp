#include "schedule.h"

#include <algorithm>
#include <array>

namespace totem::station {

namespace {

// Made for a time after it was taken: "at 06:00". A time already past when
// the set was taken means "now".
bool Scheduled(const journal::PriceSet& s) { return s.at && *s.at > s.createdAt; }

platform::Instant TakesEffect(const journal::PriceSet& s) {
    return Scheduled(s) ? *s.at : s.createdAt;
}

// Both due: the newer set replaces the older one unless the older one's time
// came after the newer one took effect. Instants of one set are compared
// with instants of another only through a schedule a person gave, so a step
// of the clock between two immediate sets cannot reorder them.
bool Replaces(const journal::PriceSet& newer, const journal::PriceSet& older) {
    return !(Scheduled(older) && *older.at > TakesEffect(newer));
}

}  // namespace

Decision Decide(const std::vector<OpenSet>& open, const RefreshPlan& refresh,
                platform::Instant wallNow, platform::SteadyTime steadyNow) {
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
    if (refresh.every > platform::Millis(0) && refresh.lastAck) {
        const platform::SteadyTime next = *refresh.lastAck + refresh.every;
        if (next <= steadyNow) {
            d.refresh = true;
        } else {
            d.wake.Steady(next);
        }
    }
    return d;
}

platform::Millis RetryDelay(int failures) {
    static constexpr std::array<platform::Millis, 4> kFirst{
        platform::Millis(2'000), platform::Millis(5'000), platform::Millis(15'000),
        platform::Millis(60'000)};
    if (failures < 1) return kFirst[0];
    if (failures <= static_cast<int>(kFirst.size())) return kFirst[failures - 1];
    return platform::Millis(300'000);
}

}  // namespace totem::station
