#pragma once
// A few threads for the handlers that may wait (a disk, a lock held across
// a write), so that the I/O thread never does; and tasks due later, which
// cost no thread while they wait.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace totem::http {

class TaskPool {
public:
    using Task = std::function<void()>;
    using Instant = std::chrono::steady_clock::time_point;

    // `onThreadStart` runs first on each thread (to name it, say).
    explicit TaskPool(std::size_t threads, std::function<void()> onThreadStart = {});
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Ignored once Stop() has begun.
    void Post(Task task);
    void PostAt(Instant when, Task task);

    // Lets the tasks under way end, drops those not begun, joins.
    void Stop();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Task> ready_;
    std::multimap<Instant, Task> later_;
    std::vector<std::thread> threads_;
    std::function<void()> onThreadStart_;
};

}  // namespace totem::http
