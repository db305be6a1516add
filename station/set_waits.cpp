/*
 * Holds the callbacks of callers waiting for a set to settle and runs each one once on the
 * executor. Wait lists a callback and queues a first look, Changed queues further looks, and
 * Expire answers at the deadline. Whoever takes a callback out of waiting_ under the mutex is the
 * one that runs it.
 */
#include "station/set_waits.h"

#include <vector>

namespace totem::station {

namespace {

// A set the journal does not have counts as settled, so its waiter gets an empty answer without
// sitting out the deadline.
bool Settled(const std::optional<journal::PriceSet>& s) {
    return !s || (s->state != wire::SetState::Pending && s->state != wire::SetState::Sending);
}

}  // namespace

void SetWaits::Wait(std::int64_t id, std::chrono::steady_clock::time_point deadline, Done done) {
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        serial = ++lastSerial_;
        waiting_.emplace(id, std::make_pair(serial, std::move(done)));
    }
    // A change made before we were listed was announced to nobody: look once.
    executor_.post([self = shared_from_this(), id] { self->Check(id); });
    executor_.postAt(deadline, [self = shared_from_this(), id, serial] { self->Expire(id, serial); });
}

void SetWaits::Changed(std::int64_t id) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_.find(id) == waiting_.end()) return;
    }
    executor_.post([self = shared_from_this(), id] { self->Check(id); });
}

void SetWaits::Check(std::int64_t id) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_.find(id) == waiting_.end()) return;
    }
    // The look and the callbacks run without the mutex, so a callback may call Wait again.
    const std::optional<journal::PriceSet> s = look_(id);
    if (!Settled(s)) return;
    std::vector<Done> ready;
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = waiting_.equal_range(id);
        for (auto i = first; i != last; ++i) ready.push_back(std::move(i->second.second));
        waiting_.erase(first, last);
    }
    for (const Done& d : ready) d(s);
}

void SetWaits::Expire(std::int64_t id, std::uint64_t serial) {
    Done done;
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = waiting_.equal_range(id);
        for (auto i = first; i != last; ++i) {
            // Several waits can share one id; the serial picks the one whose time is up.
            if (i->second.first != serial) continue;
            done = std::move(i->second.second);
            waiting_.erase(i);
            break;
        }
    }
    // Empty when Check answered first.
    if (done) done(look_(id));
}

}  // namespace totem::station
