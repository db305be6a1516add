#pragma once
// One connection of head office to the broker. The network thread only
// queues what comes; the command's own thread reads the queue and decides.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/mqtt_client.h"

namespace totem::fleet {

class Session {
public:
    using Clock = std::chrono::steady_clock;

    // Connects, subscribes to `filters` and waits until the broker has sent
    // every retained message under them. An ExitCode; the reason on `err`.
    int Open(const MqttSettings& settings, std::vector<std::string> filters,
             Clock::time_point deadline, std::FILE* err);

    // The retained messages that came before the connection was synced.
    std::vector<MqttMessage> TakeRetained() { return std::move(early_); }

    // Waits until a message comes, the connection is new, the broker refuses
    // a publish, or the deadline; hands over what came. True when the
    // connection was renewed since the last call.
    bool Next(Clock::time_point deadline, std::vector<MqttMessage>& messages);
    // The publishes the broker refused since the last call: topic, reason.
    std::vector<std::pair<std::string, std::string>> TakeDenied();

    MqttClient& Client() { return *client_; }
    void Close();

private:
    int Connect(const MqttSettings& settings, std::vector<std::string> filters, std::FILE* err);
    bool WaitSynced(Clock::time_point deadline);
    int SayWhyNotSynced(std::FILE* err);

    std::string syncTopic_;
    std::string username_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<MqttMessage> inbox_;
    std::vector<MqttMessage> early_;
    std::vector<std::pair<std::string, std::string>> denied_;
    int connections_ = 0;
    int seenConnections_ = 1;
    std::optional<MqttFailure> failure_;  // the last one since the last connection
    // Last, so it goes first: its network thread runs the handlers above
    // until the client is stopped, which its destructor does.
    std::unique_ptr<MqttClient> client_;
};

}  // namespace totem::fleet
