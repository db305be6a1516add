#include "clock.h"

#include <algorithm>

#include "platform/utc_time.h"

namespace totem::station {

namespace {

using namespace std::chrono_literals;

// How often the system clock is compared with the steady one, and by how much
// the two must drift apart to count as the clock being set.
constexpr auto kWatchEvery = 1s;
constexpr auto kJumpAtLeast = 250ms;

}  // namespace

SystemClock::~SystemClock() { StopWatching(); }

void SystemClock::StopWatching() {
    {
        std::lock_guard l(mutex_);
        stopping_ = true;
        stop_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
}

platform::Instant SystemClock::WallNow() { return platform::SystemNow(); }

void SystemClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            const journal::WakeAt& wake) {
    if (!wake.wall && !wake.steady) return cv.wait(lock);
    // One steady deadline: the wall-clock time as it stands now, the watcher
    // wakes us if the clock is set meanwhile.
    platform::SteadyTime until = platform::SteadyTime::max();
    const platform::SteadyTime now = SteadyNow();
    if (wake.steady) until = *wake.steady;
    if (wake.wall)
        until = std::min(until, now + std::max(platform::Millis(0), *wake.wall - WallNow()));
    cv.wait_until(lock, until);
}

int SystemClock::OnJump(std::function<void()> wake) {
    const int id = wakes_.Add(std::move(wake));
    std::lock_guard l(mutex_);
    if (!watcher_.joinable()) watcher_ = std::thread([this] { Watch(); });
    return id;
}

void SystemClock::Watch() {
    auto offset = [this] { return WallNow().time_since_epoch() - SteadyNow().time_since_epoch(); };
    auto last = offset();
    std::unique_lock l(mutex_);
    while (!stop_.wait_for(l, kWatchEvery, [this] { return stopping_; })) {
        const auto now = offset();
        if (now - last > kJumpAtLeast || last - now > kJumpAtLeast) {
            last = now;
            l.unlock();
            wakes_.CallAll();
            l.lock();
        }
    }
}

void ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            const journal::WakeAt& wake) {
    const bool due =
        (wake.wall && *wake.wall <= WallNow()) || (wake.steady && *wake.steady <= SteadyNow());
    if (!due) cv.wait(lock);
}

void ManualClock::Advance(platform::Millis d) {
    {
        std::lock_guard l(mutex_);
        wall_ += d;
        steady_ += d;
    }
    // Not under the time's lock, which a waking worker reads.
    wakes_.CallAll();
}

void ManualClock::StepWall(platform::Millis d) {
    {
        std::lock_guard l(mutex_);
        wall_ += d;
    }
    wakes_.CallAll();
}

}  // namespace totem::station
