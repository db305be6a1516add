#pragma once
// The signals that end the service (SIGTERM from systemd, SIGINT from a
// terminal, SIGHUP when that terminal closes), the agent's, taken by one
// thread of their own so the others never see them.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "agent/stop_signals.h"

namespace totem::office {

class StopSignals {
public:
    // Blocks the signals in the calling thread, and so in every thread it
    // starts afterwards: call it before any other thread exists. `onStop`
    // runs on the signals' thread, with why in French.
    explicit StopSignals(std::function<void(const std::string& why)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    agent::StopSignals signals_;
    std::function<void(const std::string&)> onStop_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace totem::office
