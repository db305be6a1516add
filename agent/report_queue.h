#pragma once
// Reports drawn one at a time on a thread of their own, so that the
// journal's readers never wait behind one; a few more wait their turn, and
// past them a request is turned away at once rather than queued for minutes.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace totem::agent {

class ReportQueue {
public:
    using Job = std::function<void()>;
    // `waiting`: how many may wait while one is drawn.
    explicit ReportQueue(std::size_t waiting);
    ~ReportQueue();
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // False, and `job` dropped, when one is drawn and `waiting` wait, or once
    // stopping.
    bool Post(Job job);
    // True once Stop() has begun: the job under way may end early.
    bool Stopping() const;
    // Drops the jobs waiting, lets the one under way end, joins.
    void Stop();

private:
    void Run();

    const std::size_t waiting_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace totem::agent
