#pragma once
// Which connections the server keeps when it is full: each source address
// has a share of the cap, and to make room for a newcomer the connection idle
// longest goes (one waiting for the first byte of a request, on a kept
// connection or a new one), never one with a request under way. One client
// that opens connections without end then only closes its own idle ones.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace totem::http {

class ConnectionShare {
public:
    using Id = std::uint64_t;  // 0 is no connection
    // `perSource` is clamped to 1 … `cap`.
    ConnectionShare(std::size_t cap, std::size_t perSource);

    struct Admission {
        bool admitted = false;
        Id evicted = 0;  // to close now: it no longer counts
    };
    // A newcomer `id` from `source`: counted from now on when admitted,
    // busy until Idle().
    Admission Admit(Id id, const std::string& source);
    // Waiting for the first byte of a request, from now: the first to go.
    void Idle(Id id);
    // A request is under way.
    void Busy(Id id);
    // Closed: counts no more. Unknown ids are ignored.
    void Leave(Id id);

    std::size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string source;
        bool idle = false;
        std::list<Id>::iterator idleAt;
    };
    // The oldest idle connection (of `source` only, unless null); 0: none.
    Id OldestIdle(const std::string* source) const;

    std::size_t cap_;
    std::size_t perSource_;
    std::unordered_map<Id, Entry> entries_;
    std::unordered_map<std::string, std::size_t> fromSource_;
    std::list<Id> idle_;  // oldest idle first
};

}  // namespace totem::http
