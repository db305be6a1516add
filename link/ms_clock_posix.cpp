#include <time.h>

#include "ms_clock.h"

namespace totem {

std::uint32_t MsClock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Truncated to 32 bits on purpose: Deadline works in unsigned differences.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace totem
