#pragma once
// The time as the agent's decisions see it. The service runs on the system
// clock; tests move a clock of their own and every worker wakes to look.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "price_set.h"

namespace totem::agent {

class Clock {
public:
    virtual ~Clock() = default;
    virtual UtcMs Now() = 0;
    // Sleeps on `cv` until `t` (for ever when absent) or a notification.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           std::optional<UtcMs> t) = 0;
    // `wake` is called whenever the time moves other than by itself, until
    // Forget is given the number OnJump returned.
    virtual int OnJump(std::function<void()> wake) {
        (void)wake;
        return 0;
    }
    virtual void Forget(int id) { (void)id; }
};

class SystemClock : public Clock {
public:
    UtcMs Now() override;
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::optional<UtcMs> t) override {
        if (!t) return cv.wait(lock);
        // An absolute time on the system clock: a clock set forward wakes us.
        cv.wait_until(lock, std::chrono::system_clock::time_point(std::chrono::milliseconds(*t)));
    }
};

// Stands still until Advance or Set.
class ManualClock : public Clock {
public:
    explicit ManualClock(UtcMs start) : now_(start) {}
    UtcMs Now() override {
        std::lock_guard l(mutex_);
        return now_;
    }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   std::optional<UtcMs> t) override {
        if (!t || *t > Now()) cv.wait(lock);
    }
    int OnJump(std::function<void()> wake) override {
        std::lock_guard l(wakesMutex_);
        wakes_.emplace_back(++lastId_, std::move(wake));
        return lastId_;
    }
    void Forget(int id) override {
        std::lock_guard l(wakesMutex_);
        std::erase_if(wakes_, [id](const auto& w) { return w.first == id; });
    }
    void Advance(std::int64_t ms) {
        {
            std::lock_guard l(mutex_);
            now_ += ms;
        }
        // Under their own lock, so that Forget waits for the last call; not
        // under the time's, which a waking worker reads.
        std::lock_guard l(wakesMutex_);
        for (auto& w : wakes_) w.second();
    }

private:
    std::mutex mutex_;
    std::mutex wakesMutex_;
    UtcMs now_;
    int lastId_ = 0;
    std::vector<std::pair<int, std::function<void()>>> wakes_;
};

}  // namespace totem::agent
