#pragma once
// A thin owner of one libmosquitto connection (MQTT 5) with its own network
// thread, or on an MqttLoop's thread with many others: connects without blocking, to each address
// of the broker's name in turn (fleet/addresses.h), reconnects with the backoff of ReconnectDelay
// spread by SpreadDelay, keeps a last will, publishes and subscribes. Callbacks run on the network
// thread and must only translate and hand over.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fleet/error.h"
#include "fleet/mqtt_reasons.h"
#include "fleet/mqtt_settings.h"

struct mosquitto;
struct mosquitto_message;
struct ssl_ctx_st;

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
    bool spreadReconnects = true;  // SpreadDelay; off only to measure without it
    // The local address to connect from; empty: the system's choice. Many
    // connections to one broker port need several (each gives one range of
    // ephemeral ports).
    std::string bindAddress;
    // QoS 1 messages sent before the broker has acknowledged them (MQTT 5's
    // send maximum, at most what the broker's receive maximum allows); 0:
    // libmosquitto's 20. A publisher of thousands of messages at once sets
    // it high, so that none of them waits for another's acknowledgement.
    int sendMaximum = 0;
};

// Fills the connection options from checked settings.
MqttOptions OptionsFrom(const MqttSettings& s, const BrokerLogin& login, std::string clientId);

// Why there is no connection, after an attempt failed or a connection ended:
// Unreachable, Lost, Refused (by the broker) or Tls.
struct MqttFailure : Error {
    // The same failure as the one before, with no connection in between: the
    // log says it once.
    bool repeated = false;
    std::chrono::seconds retryIn{0};  // about: the wait is spread (SpreadDelay)
};

// Refusals that trying again each second would not change: the next
// attempt waits the longest delay.
constexpr bool WaitsLongest(Code c) { return c == Code::Refused || c == Code::Tls; }

class MqttLoop;

class MqttClient {
public:
    struct Handlers {
        // After every accepted connection: subscribe and publish state here.
        std::function<void(MqttClient&)> connected;
        std::function<void(const MqttMessage&)> message;
        // Every failed attempt and every lost connection.
        std::function<void(const MqttFailure&)> failed;
        // The broker refused a publish or a subscription (its access list):
        // the topic or filter and a French sentence.
        std::function<void(const std::string& topic, const std::string& reason)> denied;
    };

    // Invalid when libmosquitto refuses the options (a TLS file that cannot
    // be read, ...): nothing was sent. With `loop`, the connection runs on
    // the loop's thread (which must outlive it) instead of a thread of its
    // own; not over TLS, whose handshake libmosquitto makes only in its own
    // loop.
    static Result<std::unique_ptr<MqttClient>> Create(MqttOptions options, Handlers handlers,
                                                      MqttLoop* loop = nullptr);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    void Start();
    // Leaves `last` (at QoS 1, waiting up to `wait` for the broker to take
    // it) and disconnects cleanly, so the will is not sent; then joins the
    // network thread. Whatever the broker does (silent, gone, half-open), it
    // returns within `wait` and a few milliseconds.
    void Stop(const std::optional<MqttMessage>& last = std::nullopt,
              std::chrono::milliseconds wait = std::chrono::seconds(2));

    // QoS 1. False while disconnected: what matters is published again on
    // the next connection.
    bool Publish(const std::string& topic, const std::string& payload, bool retain);
    // QoS 1 by default. At QoS 0 the broker sends retained messages without
    // queueing them, so a snapshot of thousands of them is never cut short
    // by its per-client queue (max_queued_messages).
    bool Subscribe(const std::string& filter, int qos = 1);
    bool Connected() const;
    // Until the broker has acknowledged every publish made so far.
    bool WaitAcknowledged(std::chrono::milliseconds timeout);
    // The topics of the publishes the broker has not acknowledged yet.
    std::vector<std::string> Unacknowledged() const;
    const MqttOptions& Options() const { return options_; }

private:
    friend class MqttLoop;
    MqttClient(MqttOptions options, Handlers handlers);
    void Run();
    bool Stopping() const;
    // What one attempt came to: libmosquitto's result and errno, and the
    // addresses that gave no connection before it.
    struct Attempt {
        int rc = 0;
        int err = 0;
        bool reached = false;  // an address took the TCP connection
        std::vector<AddressTry> tried;
    };
    // What is carried from one attempt to the next.
    struct Backoff {
        unsigned attempt = 0;
        std::optional<MqttFailure> previous;
        // Each client its own draw: the point is that clients differ.
        std::mt19937_64 random{std::random_device{}()};
    };
    Attempt ConnectEachAddress();
    // After an attempt, or a connection, came to an end: says why and gives
    // the wait before the next one; none when stopping.
    std::optional<std::chrono::milliseconds> Ended(const Attempt& a, Backoff& b);
    // An address of the attempt under way: tried, at once.
    void BeginAddress(Attempt& a, const std::string& address);

    // On an MqttLoop: its thread's own, one step at a time.
    using SteadyTime = std::chrono::steady_clock::time_point;
    void DriveTick(SteadyTime now);
    void DriveIo(bool readable, bool writable, SteadyTime now);
    void DriveNextAddress(SteadyTime now);
    void DriveAddressDone(SteadyTime now);
    void DriveEnd(SteadyTime now);
    void DriveDisconnect();
    struct Drive {
        enum class Phase { Idle, Waiting, Connecting, Up } phase = Phase::Idle;
        SteadyTime due{};  // Waiting: the next attempt
        std::vector<std::string> addresses;
        std::size_t next = 0;  // the address after the one being tried
        Attempt attempt;
        SteadyTime giveUp{}, addressGiveUp{};
        Backoff backoff;
        int socket = -1;  // as the loop watches it
        std::uint32_t events = 0;
    };
    int ConnectAsync(const std::string& address);
    MqttFailure Failure(const Attempt& a, bool wasConnected);
    void OnConnect(int rc);
    void OnPublish(int mid, int reasonCode);
    void OnSubscribe(int mid, int count, const int* granted);
    void OnMessage(const mosquitto_message* m);
    void OnLog(int level, const char* text);

    MqttOptions options_;
    Handlers handlers_;
    mosquitto* mosq_ = nullptr;
    ssl_ctx_st* sslContext_ = nullptr;  // ours, shared with libmosquitto
    std::thread thread_;
    MqttLoop* loop_ = nullptr;
    bool onLoop_ = false;  // started and not yet stopped
    Drive drive_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool connected_ = false;
    std::map<int, std::string> unacknowledged_;  // publishes in flight: mid → topic
    std::map<int, std::string> subscribing_;     // subscriptions in flight: mid → filter

    // The network thread's own, for the attempt under way.
    int connack_ = 0;
    std::vector<std::string> tlsLog_;
    long verifyResult_ = 0;  // OpenSSL's verdict on the broker's certificate (0: none)
};

}  // namespace totem::fleet
