#pragma once
// Many MQTT connections on one thread: the sockets of the clients created
// with this loop (MqttClient::Create's `loop`) in one epoll set, their
// keep-alives, connection attempts and reconnection waits, and work handed
// in from other threads. A client of the loop behaves as one with its own
// thread; its callbacks run on the loop's thread and must only translate and
// hand over, or do little (each one holds up every connection of the loop).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "fleet/error.h"

namespace totem::fleet {

class MqttClient;

class MqttLoop {
public:
    // Failed when the system gives no epoll set or event descriptor (the
    // process's open files).
    static Result<std::unique_ptr<MqttLoop>> Create();
    // Stop() first; every client of the loop must be gone before it.
    ~MqttLoop();
    MqttLoop(const MqttLoop&) = delete;
    MqttLoop& operator=(const MqttLoop&) = delete;

    void Start();
    void Stop();
    // Runs `task` on the loop's thread, after what is under way (by the
    // caller once the loop has ended).
    void Post(std::function<void()> task);
    // Runs `task` on the loop's thread and waits for it.
    void Run(const std::function<void()>& task);
    bool OnLoopThread() const;

private:
    friend class MqttClient;
    MqttLoop(int epoll, int wake);
    void Loop();
    void Wake();
    // The client's socket and the events it wants, after each thing done
    // with it; from the loop's thread.
    void Watch(MqttClient& client);
    void Add(MqttClient& client);
    void Remove(MqttClient& client);
    // A client with something to write, from any thread.
    void WantsService(MqttClient& client);

    const int epoll_;
    const int wake_;  // an eventfd
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::set<MqttClient*> dirty_;  // clients to look at again
    bool stopping_ = false;
    bool ended_ = false;             // tasks posted now are run by their caller
    std::set<MqttClient*> clients_;  // the loop thread's own
};

}  // namespace totem::fleet
