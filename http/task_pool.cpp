#include "http/task_pool.h"

namespace totem::http {

TaskPool::TaskPool(std::size_t threads, std::function<void()> onThreadStart)
    : onThreadStart_(std::move(onThreadStart)) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

TaskPool::~TaskPool() { Stop(); }

void TaskPool::Post(Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ready_.push_back(std::move(task));
    wake_.notify_one();
}

void TaskPool::PostAt(Instant when, Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    later_.emplace(when, std::move(task));
    // The new one may be due before what the sleepers wait for.
    wake_.notify_all();
}

void TaskPool::Stop() {
    std::deque<Task> ready;
    std::multimap<Instant, Task> later;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    // Dropped outside the lock: a task's captures may post again as they go.
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    later.swap(later_);
}

void TaskPool::Run() {
    if (onThreadStart_) onThreadStart_();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        while (!later_.empty() && later_.begin()->first <= now) {
            ready_.push_back(std::move(later_.begin()->second));
            later_.erase(later_.begin());
        }
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception&) {
                // Its captures (a reply, say) go with it and say what they must.
            }
            task = nullptr;  // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        if (later_.empty()) {
            wake_.wait(lock);
        } else {
            // A copy: another thread may run that task, and free its time,
            // while this one sleeps.
            const Instant due = later_.begin()->first;
            wake_.wait_until(lock, due);
        }
    }
}

}  // namespace totem::http
