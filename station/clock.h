#pragma once
// The time as the agent's decisions see it: the wall clock for instants (an
// `at`, when an exchange happened) and the steady clock for delays (retries,
// refresh). The service runs on the system's clocks; tests move a clock of
// their own, and can set its wall clock alone, as a technician would.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "journal/listeners.h"
#include "journal/time_types.h"

namespace totem::station {

class Clock {
public:
    virtual ~Clock() = default;
    virtual platform::Instant WallNow() = 0;
    virtual platform::SteadyTime SteadyNow() = 0;
    // Sleeps on `cv` until `wake` (for ever when it names no time) or a
    // notification. A sleeper whose wall-clock time may have moved is woken
    // through OnJump.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           const journal::WakeAt& wake) = 0;
    // `wake` is called whenever the wall clock moves other than by time
    // passing, until Forget is given the number OnJump returned.
    virtual int OnJump(std::function<void()> wake) = 0;
    virtual void Forget(int id) = 0;
};

// The wakes OnJump keeps; Forget waits for the last call.
using JumpWakes = journal::Listeners<>;

class SystemClock : public Clock {
public:
    SystemClock() = default;
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    platform::Instant WallNow() override;
    platform::SteadyTime SteadyNow() override { return std::chrono::steady_clock::now(); }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   const journal::WakeAt& wake) override;
    int OnJump(std::function<void()> wake) override;
    void Forget(int id) override { wakes_.Remove(id); }

protected:
    // Ends the thread that watches the clock; a class that overrides
    // WallNow calls it first in its destructor.
    void StopWatching();

private:
    void Watch();

    JumpWakes wakes_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread watcher_;
};

// Stands still until Advance (time passes: both clocks) or StepWall (the wall
// clock is set: the steady clock does not move).
class ManualClock : public Clock {
public:
    explicit ManualClock(platform::Instant start) : wall_(start) {}
    platform::Instant WallNow() override {
        std::lock_guard l(mutex_);
        return wall_;
    }
    platform::SteadyTime SteadyNow() override {
        std::lock_guard l(mutex_);
        return steady_;
    }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   const journal::WakeAt& wake) override;
    int OnJump(std::function<void()> wake) override { return wakes_.Add(std::move(wake)); }
    void Forget(int id) override { wakes_.Remove(id); }

    void Advance(platform::Millis d);
    void StepWall(platform::Millis d);

private:
    std::mutex mutex_;
    platform::Instant wall_;
    // Far from the epoch, so that a test's SteadyTime{} is never "now".
    platform::SteadyTime steady_ = platform::SteadyTime(std::chrono::hours(1000));
    JumpWakes wakes_;
};

}  // namespace totem::station
