#pragma once
#include <algorithm>
#include <chrono>

namespace totem::fleet {

// The wait before reconnection attempt n (0 for the first after a loss):
// 1 s, doubling, at most 60 s, so that a broker away for hours is tried once
// a minute and one that blinked is back within a second.
constexpr std::chrono::seconds ReconnectDelay(unsigned attempt) {
    return std::chrono::seconds(attempt >= 6 ? 60 : std::min(60, 1 << attempt));
}

// That wait spread at random over [delay/2, 3·delay/2), `unit` in [0, 1)
// drawn anew for each attempt: stations that lost their broker together
// (a restart, a network cut) come back over a second or more rather than
// all in the same instant, and the mean wait stays the same.
constexpr std::chrono::milliseconds SpreadDelay(std::chrono::seconds delay, double unit) {
    const double ms = static_cast<double>(std::chrono::milliseconds(delay).count());
    const double u = unit < 0 ? 0 : unit >= 1 ? 0.999999 : unit;
    return std::chrono::milliseconds(static_cast<long long>(ms * (0.5 + u)));
}

}  // namespace totem::fleet
