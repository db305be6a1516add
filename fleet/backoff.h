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

}  // namespace totem::fleet
