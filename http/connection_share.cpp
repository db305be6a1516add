/*
 * Keeps connection counts by id and by source, with a list of idle ids, oldest first, from which
 * Admit picks whom to evict. It takes no lock: the caller serializes the calls.
 */
#include "http/connection_share.h"

#include <algorithm>

namespace totem::http {

// The inner max keeps clamp's bounds ordered when `cap` is 0; Admit then refuses everyone.
ConnectionShare::ConnectionShare(std::size_t cap, std::size_t perSource)
    : cap_(cap), perSource_(std::clamp<std::size_t>(perSource, 1, std::max<std::size_t>(cap, 1))) {}

ConnectionShare::Admission ConnectionShare::Admit(Id id, const std::string& source) {
    const auto from = fromSource_.find(source);
    const bool shareFull = from != fromSource_.end() && from->second >= perSource_;
    Id evicted = 0;
    // A source at its share gives up one of its own, even below the cap; at the cap too, that one
    // eviction frees both places.
    if (shareFull) {
        evicted = OldestIdle(&source);
        if (evicted == 0) return {};
    } else if (entries_.size() >= cap_) {
        evicted = OldestIdle(nullptr);
        if (evicted == 0) return {};
    }
    // With nothing evicted this is Leave(0), which finds no entry. It may erase the source's
    // count, so `from` is not used after it.
    Leave(evicted);
    entries_[id].source = source;
    ++fromSource_[source];
    return {true, evicted};
}

void ConnectionShare::Idle(Id id) {
    const auto e = entries_.find(id);
    // A repeated call keeps the original place in the queue.
    if (e == entries_.end() || e->second.idle) return;
    e->second.idle = true;
    e->second.idleAt = idle_.insert(idle_.end(), id);
}

void ConnectionShare::Busy(Id id) {
    const auto e = entries_.find(id);
    if (e == entries_.end() || !e->second.idle) return;
    e->second.idle = false;
    idle_.erase(e->second.idleAt);
}

void ConnectionShare::Leave(Id id) {
    const auto e = entries_.find(id);
    if (e == entries_.end()) return;
    // `idleAt` is valid only while `idle` is set.
    if (e->second.idle) idle_.erase(e->second.idleAt);
    const auto from = fromSource_.find(e->second.source);
    if (--from->second == 0) fromSource_.erase(from);
    entries_.erase(e);
}

ConnectionShare::Id ConnectionShare::OldestIdle(const std::string* source) const {
    for (const Id id : idle_) {
        if (!source || entries_.at(id).source == *source) return id;
    }
    return 0;
}

}  // namespace totem::http
