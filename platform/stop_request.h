#pragma once
// A service's stop, asked from any thread (a signal's waiter, the service
// manager's handler) and waited for by the one that stops the parts.
#include <condition_variable>
#include <mutex>

namespace totem::platform {

class StopRequest {
public:
    // `first` runs for the first request only, before the waiter wakes.
    template <typename F>
    void Ask(F&& first) {
        std::lock_guard lock(mutex_);
        if (asked_) return;
        asked_ = true;
        first();
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return asked_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
};

}  // namespace totem::platform
