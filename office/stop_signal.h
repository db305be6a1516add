#pragma once
// The signals that end the service (SIGTERM from systemd, SIGINT from a
// terminal, SIGHUP when that terminal closes), taken by one thread of
// their own so the others never see them.
#include <atomic>
#include <functional>
#include <thread>

namespace totem::office {

class StopSignals {
public:
    // Blocks the signals in the calling thread, and so in every thread it
    // starts afterwards: call it before any other thread exists.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::function<void(int)> onStop_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace totem::office
