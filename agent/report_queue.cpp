/*
 * Runs posted jobs one after another on a single thread started by the constructor. The deque and
 * both flags are shared under one mutex, which is released while a job runs. Stop is final.
 */
#include "agent/report_queue.h"

#include "platform/thread_name.h"

namespace totem::agent {

ReportQueue::ReportQueue(std::size_t waiting) : waiting_(waiting) {
    thread_ = std::thread([this] {
        platform::SetThreadName("rapport");
        Run();
    });
}

ReportQueue::~ReportQueue() { Stop(); }

bool ReportQueue::Post(Job job) {
    {
        std::lock_guard lock(mutex_);
        // The running job counts too: with waiting_ at 2, one running and two queued make 3, so
        // the next is refused.
        if (stopping_ || jobs_.size() + (busy_ ? 1 : 0) > waiting_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

bool ReportQueue::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ReportQueue::Stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_one();
    // A job that calls Stop is on this very thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // Their replies go unanswered: each connection is closed.
    dropped.clear();
}

void ReportQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        // Destroys the job's captures before the mutex is taken again, so their destructors do not
        // run under it.
        job = {};
        lock.lock();
        busy_ = false;
    }
}

}  // namespace totem::agent
