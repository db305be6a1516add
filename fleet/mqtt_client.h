#pragma once
// A thin owner of one libmosquitto connection with its own network thread:
// connects, reconnects with the backoff of ReconnectDelay, keeps a last will,
// publishes and subscribes at QoS 1. Callbacks run on the network thread and
// must only translate and hand over.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "fleet/mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;

namespace totem::fleet {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
};

struct MqttOptions {
    BrokerAddress address;
    std::string username;
    std::string password;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string clientId;
    std::optional<MqttMessage> will;
    int keepaliveSeconds = 30;
};

// Fills the connection options from checked settings.
MqttOptions OptionsFrom(const MqttSettings& s, const BrokerAddress& address,
                        const std::string& password, std::string clientId);

class MqttClient {
public:
    struct Handlers {
        // After every accepted connection: subscribe and publish state here.
        std::function<void(MqttClient&)> connected;
        std::function<void(const MqttMessage&)> message;
        // The connection failed or was lost; a French sentence for the log.
        std::function<void(const std::string& reason)> lost;
        // The broker refused the credentials or the client id (CONNACK code).
        std::function<void(int code)> refused;
    };

    // nullptr with `error` set when libmosquitto refuses the options (a TLS
    // file that cannot be read, ...).
    static std::unique_ptr<MqttClient> Create(MqttOptions options, Handlers handlers,
                                              std::string& error);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    void Start();
    // Leaves `last` (at QoS 1, waiting up to `wait` for the broker to take
    // it) and disconnects cleanly, so the will is not sent; then joins the
    // network thread.
    void Stop(const std::optional<MqttMessage>& last = std::nullopt,
              std::chrono::milliseconds wait = std::chrono::seconds(2));

    // QoS 1. False while disconnected: what matters is published again on
    // the next connection.
    bool Publish(const std::string& topic, const std::string& payload, bool retain);
    bool Subscribe(const std::string& filter);
    bool Connected() const;
    // Until the broker has acknowledged every publish made so far.
    bool WaitAcknowledged(std::chrono::milliseconds timeout);

private:
    MqttClient(MqttOptions options, Handlers handlers);
    void Run();
    bool Stopping() const;
    void OnConnect(int rc);
    void OnDisconnect(int rc);
    void OnPublish(int mid);
    void OnMessage(const mosquitto_message* m);

    MqttOptions options_;
    Handlers handlers_;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    std::set<int> unacknowledged_;
};

}  // namespace totem::fleet
