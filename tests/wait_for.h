#pragma once
// Tests wait on a condition, not for a fixed time: a loaded machine is slow,
// not wrong.
#include <chrono>
#include <functional>
#include <thread>

namespace totem::testing {

// Polls `condition` until it holds (true) or `timeout` has passed (false).
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace totem::testing
