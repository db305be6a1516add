#pragma once
// Callbacks that come and go: each added one has a number to remove it by.
// They are called under their own lock, so that once Remove returns the
// removed one is not running and never runs again.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace totem::journal {

template <typename... Args>
class Listeners {
public:
    int Add(std::function<void(Args...)> listener) {
        std::lock_guard l(mutex_);
        listeners_.emplace_back(++lastId_, std::move(listener));
        return lastId_;
    }
    void Remove(int id) {
        std::lock_guard l(mutex_);
        std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
    }
    void CallAll(Args... args) {
        std::lock_guard l(mutex_);
        for (const auto& [id, listener] : listeners_) listener(args...);
    }

private:
    std::mutex mutex_;
    int lastId_ = 0;
    std::vector<std::pair<int, std::function<void(Args...)>>> listeners_;
};

}  // namespace totem::journal
