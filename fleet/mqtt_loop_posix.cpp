/*
 * Serves many clients on one thread. Each round waits in epoll, drives the clients whose sockets
 * are ready, runs the posted tasks, then writes for the clients marked dirty; about every kSweep
 * it also ticks every client. Each of these steps on a client ends in Watch, which brings its
 * epoll registration up to date. Other threads only touch what mutex_ guards (tasks, the dirty
 * set, the two flags) and write to the eventfd to cut the wait short. clients_ has no lock, so Add
 * and Remove belong on the loop's thread.
 */
#include <mosquitto.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "fleet/mqtt_client.h"
#include "fleet/mqtt_loop.h"

namespace totem::fleet {
namespace {

// How often every client's times are looked at (keep-alives, attempts,
// reconnection waits): all of them are seconds long.
constexpr auto kSweep = std::chrono::milliseconds(100);
constexpr int kEvents = 256;

}  // namespace

Result<std::unique_ptr<MqttLoop>> MqttLoop::Create() {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) return Fail(Code::Unreachable, std::string("epoll : ") + std::strerror(errno));
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        // Saved first: close() may overwrite errno.
        const int err = errno;
        ::close(epoll);
        return Fail(Code::Unreachable, std::string("eventfd : ") + std::strerror(err));
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // A null pointer marks the eventfd; a socket's event carries its client's address.
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev);
    return std::unique_ptr<MqttLoop>(new MqttLoop(epoll, wake));
}

MqttLoop::MqttLoop(int epoll, int wake) : epoll_(epoll), wake_(wake) {}

MqttLoop::~MqttLoop() {
    Stop();
    ::close(wake_);
    ::close(epoll_);
}

void MqttLoop::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
}

// From a task or callback this only sets the flag, since a thread cannot join itself; the loop
// then ends with the current or next round.
void MqttLoop::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
    if (thread_.joinable() && !OnLoopThread()) thread_.join();
}

// Before Start and after the join, thread_ has the id of no thread, so this is false for every
// caller.
bool MqttLoop::OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

void MqttLoop::Post(std::function<void()> task) {
    {
        std::unique_lock lock(mutex_);
        // Once the loop has ended (or before it runs), the caller does it.
        if (!ended_ && thread_.joinable()) {
            // Queued under the same lock that sets ended_: a task is either seen by the loop's
            // last swap or run by its caller, never lost.
            tasks_.push_back(std::move(task));
            lock.unlock();
            Wake();
            return;
        }
    }
    task();
}

void MqttLoop::Run(const std::function<void()>& task) {
    // Waiting here on the loop's own thread would block the only thread able to run the task.
    if (OnLoopThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference is sound because this frame stays until the task has run.
    Post([&] {
        task();
        done.set_value();
    });
    finished.wait();
}

void MqttLoop::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
}

void MqttLoop::WantsService(MqttClient& client) {
    {
        std::lock_guard lock(mutex_);
        dirty_.insert(&client);
    }
    // On the loop's thread no wake is needed: the set is taken later in this round, or in the
    // next.
    if (!OnLoopThread()) Wake();
}

void MqttLoop::Add(MqttClient& client) { clients_.insert(&client); }

void MqttLoop::Remove(MqttClient& client) {
    auto& d = client.drive_;
    if (d.socket >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, d.socket, nullptr);
    d.socket = -1;
    d.events = 0;
    clients_.erase(&client);
    // Out of dirty_ as well, so that no later round picks up the pointer.
    std::lock_guard lock(mutex_);
    dirty_.erase(&client);
}

void MqttLoop::Watch(MqttClient& client) {
    auto& d = client.drive_;
    const int fd = mosquitto_socket(client.mosq_);
    std::uint32_t events = 0;
    if (fd >= 0) {
        // EPOLLOUT only while it is of use: an idle socket is nearly always writable, and the
        // level-triggered set would wake the loop without end.
        events = EPOLLIN;
        // Writable also says that the TCP connection is made, or refused.
        if (!d.attempt.reached || mosquitto_want_write(client.mosq_)) events |= EPOLLOUT;
    }
    // A closed descriptor leaves the set by itself; its number may be the
    // client's next socket already.
    if (fd != d.socket && d.socket >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, d.socket, nullptr);
    if (fd >= 0 && (fd != d.socket || events != d.events)) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = &client;
        // MOD fails with ENOENT when the descriptor is not in the set, as with a first socket; ADD
        // then registers it.
        if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) != 0 && errno == ENOENT)
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
    d.socket = fd;
    d.events = events;
}

void MqttLoop::Loop() {
    epoll_event events[kEvents];
    auto nextSweep = std::chrono::steady_clock::now() + kSweep;
    for (;;) {
        // A sweep already overdue, say by 3 ms, gives -3, raised to 0 below: a negative timeout
        // would make epoll_wait block with no limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextSweep - std::chrono::steady_clock::now());
        const int n = ::epoll_wait(epoll_, events, kEvents,
                                   static_cast<int>(std::max<long long>(0, left.count())));
        auto now = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            auto* client = static_cast<MqttClient*>(events[i].data.ptr);
            if (client == nullptr) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto r = ::read(wake_, &count, sizeof count);
                continue;
            }
            // An earlier callback of this batch may have removed the client: the pointer is
            // compared before anything is read through it.
            if (clients_.count(client) == 0) continue;
            const auto e = events[i].events;
            // epoll reports HUP and ERR unasked; counting them as both readable and writable lets
            // DriveIo run into the error itself.
            client->DriveIo((e & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                            (e & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0, now);
            Watch(*client);
        }
        std::deque<std::function<void()>> tasks;
        std::set<MqttClient*> dirty;
        bool stopping = false;
        {
            // Swapped out and run without the lock, since tasks and callbacks may call Post or
            // WantsService, which take it.
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
            dirty.swap(dirty_);
            stopping = stopping_;
        }
        for (auto& task : tasks) task();
        for (MqttClient* client : dirty) {
            if (clients_.count(client) == 0) continue;
            client->DriveIo(false, true, now);
            Watch(*client);
        }
        // Tested after the tasks, so work posted before Stop is still done.
        if (stopping) break;
        now = std::chrono::steady_clock::now();
        if (now >= nextSweep) {
            for (MqttClient* client : clients_) {
                client->DriveTick(now);
                Watch(*client);
            }
            nextSweep = now + kSweep;
        }
    }
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

}  // namespace totem::fleet
