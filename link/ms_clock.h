#pragma once
// A millisecond clock that never goes backwards, and the deadline every wait
// of the link is measured against. The clock is 32 bits wide and wraps after
// 49.7 days; all arithmetic on it is done in unsigned differences, which stay
// right across the wrap.
#include <cstdint>

namespace totem {

// Milliseconds on a monotonic clock (timeGetTime on Windows).
std::uint32_t MsClock();

class Deadline {
public:
    explicit Deadline(std::uint32_t ms) : Deadline(MsClock(), ms) {}
    Deadline(std::uint32_t start, std::uint32_t ms) : start_(start), ms_(ms) {}

    bool Expired(std::uint32_t now) const { return Elapsed(now) >= ms_; }
    bool Expired() const { return Expired(MsClock()); }
    std::uint32_t TimeLeft(std::uint32_t now) const {
        const std::uint32_t e = Elapsed(now);
        return e >= ms_ ? 0 : ms_ - e;
    }
    std::uint32_t TimeLeft() const { return TimeLeft(MsClock()); }
    std::uint32_t Start() const { return start_; }

private:
    std::uint32_t Elapsed(std::uint32_t now) const { return now - start_; }
    std::uint32_t start_;
    std::uint32_t ms_;
};

}  // namespace totem
