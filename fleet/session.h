#pragma once
// One connection of head office to the broker. The network thread only
// queues what comes; the command's own thread reads the queue and decides.
#include <chrono>
#include <condition_variable>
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
    // every retained message under them. Invalid: the settings, nothing was
    // sent; otherwise why the broker could not be reached or refused us.
    Result<void> Open(const MqttSettings& settings, std::vector<std::string> filters,
                      Clock::time_point deadline);

    // The retained messages that came before the connection was synced.
    std::vector<MqttMessage> TakeRetained() { return std::move(early_); }

    // Waits until a message comes, the connection is new, the broker refuses
    // a publish, or the deadline; hands over what came. True when the
    // connection was renewed since the last call.
    bool Next(Clock::time_point deadline, std::vector<MqttMessage>& messages);
    // The publishes the broker refused since the last call: topic, reason.
    std::vector<std::pair<std::string, std::string>> TakeDenied();

    MqttClient& Client() { return *client_; }

    // Publishes spread over `count` more connections. A broker that saves
    // its retained messages on every change saves once per round of its
    // loop, taking one message per connection in each: over one connection,
    // thousands of sets would cost as many saves of its whole store.
    void AddPublishers(int count);
    // QoS 1, retained; false while its connection is down (sent again on
    // the next renewal).
    bool PublishRetained(const std::string& topic, const std::string& payload);
    // Until the broker has acknowledged every publish of every connection;
    // the topics it has not acknowledged then.
    std::vector<std::string> WaitAcknowledged(std::chrono::milliseconds timeout);
    void Close();

private:
    Result<void> Connect(const MqttSettings& settings, std::vector<std::string> filters);
    Result<std::unique_ptr<MqttClient>> MakeClient(const std::string& id, MqttClient::Handlers h);
    bool WaitSynced(Clock::time_point deadline);
    Error WhyNotSynced();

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
    MqttSettings settings_;
    BrokerLogin login_;
    std::string id_;
    // Last, so it goes first: its network thread runs the handlers above
    // until the client is stopped, which its destructor does.
    std::unique_ptr<MqttClient> client_;
    std::vector<std::unique_ptr<MqttClient>> publishers_;  // last: stopped first
};

}  // namespace totem::fleet
