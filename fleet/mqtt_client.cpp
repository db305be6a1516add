/*
 * Keeps one MQTT 5 connection to a broker alive through libmosquitto, on a thread of its own or on
 * a loop shared with other clients. Create sets up everything that must precede a connection;
 * Start then begins the cycle, where each attempt tries the host's addresses in turn, lasts as
 * long as the connection does, and ends in Ended, which reports the failure and gives the wait
 * before the next. libmosquitto's callbacks arrive while the loop is served and feed the handlers.
 * The connection flags and the maps of pending message ids are shared with calling threads under
 * mutex_, which is released before a handler runs.
 */
#include "fleet/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "fleet/addresses.h"
#include "fleet/backoff.h"
#include "fleet/mqtt_loop.h"
#include "fleet/mqtt_timeouts.h"
#include "fleet/mqtt_tls.h"

namespace totem::fleet {
namespace {

constexpr int kQos = 1;
// The longest the network thread sleeps in select(): libmosquitto shortens it
// for its keep-alive, and a publish or a stop from another thread wakes it.
constexpr int kLoopTimeoutMs = 10'000;

}  // namespace

// The certificate files are copied only for a TLS address; on a plain one they stay empty even if
// the settings name them.
MqttOptions OptionsFrom(const MqttSettings& s, const BrokerLogin& login, std::string clientId) {
    MqttOptions o;
    o.address = login.address;
    o.username = s.username;
    o.password = login.password;
    if (login.address.tls) {
        o.caFile = s.caFile;
        o.certFile = s.certFile;
        o.keyFile = s.keyFile;
    }
    o.clientId = std::move(clientId);
    o.spreadReconnects = s.spreadReconnects;
    o.bindAddress = s.bindAddress;
    return o;
}

MqttClient::MqttClient(MqttOptions options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)) {}

// Any failure on the way returns through the unique_ptr, whose destructor releases what was built
// so far; its Stop finds nothing started and returns at once.
Result<std::unique_ptr<MqttClient>> MqttClient::Create(MqttOptions options, Handlers handlers,
                                                       MqttLoop* loop) {
    static std::once_flag init;
    std::call_once(init, [] { mosquitto_lib_init(); });

    if (loop != nullptr && options.address.tls)
        return Fail(Code::Invalid, "TLS : impossible sur une boucle partagée");
    std::unique_ptr<MqttClient> c(new MqttClient(std::move(options), std::move(handlers)));
    c->loop_ = loop;
    const MqttOptions& o = c->options_;
    // The client's own address goes in as the user pointer that each callback below casts back, so
    // the object must stay where it is for as long as mosq_ lives. A clean session also means the
    // broker forgets subscriptions between connections.
    c->mosq_ = mosquitto_new(o.clientId.c_str(), /*clean_session=*/true, c.get());
    if (c->mosq_ == nullptr) {
        return Fail(Code::Invalid, "client MQTT impossible à créer");
    }
    // MQTT 5: the broker says why it refuses a publish (its access list)
    // instead of acknowledging it and dropping it.
    mosquitto_int_option(c->mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Zero or less leaves libmosquitto's own window in place.
    if (o.sendMaximum > 0 &&
        mosquitto_int_option(c->mosq_, MOSQ_OPT_SEND_MAXIMUM, o.sendMaximum) != MOSQ_ERR_SUCCESS)
        return Fail(Code::Invalid, "fenêtre d'envoi MQTT refusée");
    // Tells libmosquitto that other threads will call in, since this code drives the network
    // itself instead of using the library's thread.
    mosquitto_threaded_set(c->mosq_, true);
    mosquitto_connect_v5_callback_set(
        c->mosq_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
            static_cast<MqttClient*>(self)->OnConnect(rc);
        });
    mosquitto_publish_v5_callback_set(
        c->mosq_, [](mosquitto*, void* self, int mid, int rc, const mosquitto_property*) {
            static_cast<MqttClient*>(self)->OnPublish(mid, rc);
        });
    mosquitto_subscribe_callback_set(
        c->mosq_, [](mosquitto*, void* self, int mid, int count, const int* granted) {
            static_cast<MqttClient*>(self)->OnSubscribe(mid, count, granted);
        });
    mosquitto_message_callback_set(c->mosq_,
                                   [](mosquitto*, void* self, const mosquitto_message* m) {
                                       static_cast<MqttClient*>(self)->OnMessage(m);
                                   });
    mosquitto_log_callback_set(c->mosq_, [](mosquitto*, void* self, int level, const char* text) {
        static_cast<MqttClient*>(self)->OnLog(level, text);
    });
    if (!o.username.empty() &&
        mosquitto_username_pw_set(c->mosq_, o.username.c_str(),
                                  o.password.empty() ? nullptr : o.password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        return Fail(Code::Invalid, "nom d'utilisateur MQTT refusé");
    }
    // The will travels in the connect packet, so it has to be set before the first connection; the
    // broker publishes it if the connection drops without a proper disconnect.
    if (o.will) {
        const auto& w = *o.will;
        if (mosquitto_will_set(c->mosq_, w.topic.c_str(), static_cast<int>(w.payload.size()),
                               w.payload.data(), kQos, w.retain) != MOSQ_ERR_SUCCESS) {
            return Fail(Code::Invalid, "dernière volonté MQTT refusée");
        }
    }
    if (o.address.tls) {
        const int rc = mosquitto_tls_set(c->mosq_, o.caFile.c_str(), nullptr,
                                         o.certFile.empty() ? nullptr : o.certFile.c_str(),
                                         o.keyFile.empty() ? nullptr : o.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return Fail(Code::Invalid,
                        "TLS : fichiers de certificat illisibles (" + o.caFile +
                            (o.certFile.empty() ? "" : ", " + o.certFile + ", " + o.keyFile) + ")");
        }
        mosquitto_tls_opts_set(c->mosq_, 1, "tlsv1.2", nullptr);
        // The broker's certificate is checked, its name included: against
        // the name given, by OpenSSL (fleet/mqtt_tls.h).
        c->sslContext_ = NameCheckingContext(o.address.host, &c->verifyResult_);
        if (c->sslContext_ == nullptr)
            return Fail(Code::Invalid, "TLS : contexte OpenSSL impossible à créer");
        // The defaults option makes libmosquitto still apply its own TLS settings, the certificate
        // files among them, to the context it is handed. Its host name check is turned off because
        // it would compare the certificate with the numeric address being dialled; the context
        // checks the name given instead.
        if (mosquitto_opts_set(c->mosq_, MOSQ_OPT_SSL_CTX, c->sslContext_) != MOSQ_ERR_SUCCESS ||
            mosquitto_int_option(c->mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 1) !=
                MOSQ_ERR_SUCCESS ||
            mosquitto_tls_insecure_set(c->mosq_, true) != MOSQ_ERR_SUCCESS)
            return Fail(Code::Invalid, "TLS : contexte OpenSSL refusé par libmosquitto");
    }
    return c;
}

// The order matters: Stop ends the thread or leaves the loop before mosq_ goes, and the context is
// freed after the client that uses it.
MqttClient::~MqttClient() {
    Stop();
    if (mosq_ != nullptr) mosquitto_destroy(mosq_);
    if (sslContext_ != nullptr) FreeContext(sslContext_);
}

void MqttClient::Start() {
    if (loop_ != nullptr) {
        {
            std::lock_guard lock(mutex_);
            // The flag is set under the lock before the work is posted, so two calls to Start add
            // the client once. After a Stop, stopping_ stays set and a new Start does nothing.
            if (onLoop_ || stopping_) return;
            onLoop_ = true;
        }
        loop_->Post([this] {
            drive_.phase = Drive::Phase::Waiting;
            drive_.due = std::chrono::steady_clock::now();
            loop_->Add(*this);
            DriveTick(drive_.due);
            loop_->Watch(*this);
        });
        return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

// One turn is one attempt, including the whole life of a connection that succeeds. The wait
// between turns is on changed_, so Stop cuts it short.
void MqttClient::Run() {
    Backoff backoff;
    for (;;) {
        if (Stopping()) return;
        const auto wait = Ended(ConnectEachAddress(), backoff);
        if (!wait) return;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, *wait, [this] { return stopping_; });
    }
}

// Closes the books on an attempt and gives the wait before the next one, or nullopt when the
// client is stopping, in which case no failure is reported.
std::optional<std::chrono::milliseconds> MqttClient::Ended(const Attempt& a, Backoff& b) {
    std::unique_lock lock(mutex_);
    const bool wasConnected = connected_;
    connected_ = false;
    // Answers to these subscriptions can no longer come. Publishes still unacknowledged are kept,
    // so WaitAcknowledged goes on counting them across a reconnection.
    subscribing_.clear();
    changed_.notify_all();
    if (stopping_) return std::nullopt;
    // Released before the failed handler is called: a handler that calls Publish would otherwise
    // wait on a lock its own thread holds.
    lock.unlock();
    // Closes a socket the loop left open (a connection still pending).
    mosquitto_disconnect(mosq_);

    // A connection that was up starts the waits over from the shortest and makes its loss count as
    // new, not as a repeat.
    if (wasConnected) {
        b.attempt = 0;
        b.previous.reset();
    }
    MqttFailure f = Failure(a, wasConnected);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Some failures take the longest wait from the first time on. Without spreading, the fixed 0.5
    // stands in for the random draw and gives the same delay each time.
    const auto wait =
        SpreadDelay(ReconnectDelay(WaitsLongest(f.code) ? kLongestAttempt : b.attempt),
                    options_.spreadReconnects ? unit(b.random) : 0.5);
    // This is for the message only: a wait of 300 ms rounds to 0 and is announced as 1 s, while
    // the returned wait stays at 300 ms.
    f.retryIn = std::max(std::chrono::seconds(1), std::chrono::round<std::chrono::seconds>(wait));
    f.repeated = b.previous && b.previous->code == f.code && b.previous->words == f.words;
    b.previous = f;
    if (handlers_.failed) handlers_.failed(f);
    if (b.attempt < kLongestAttempt) ++b.attempt;
    return wait;
}

// Clears what the previous address left behind, so that Failure describes the last one tried.
void MqttClient::BeginAddress(Attempt& a, const std::string& address) {
    connack_ = 0;
    tlsLog_.clear();
    verifyResult_ = 0;
    // Asynchronous: connect() itself never blocks this thread, so a
    // broker that never answers cannot hold up a stop.
    errno = 0;
    // errno was zeroed just before and is saved at once, since a successful return need not set it
    // and any later call may overwrite it.
    a.rc = ConnectAsync(address);
    a.err = errno;
    // Over TLS, a connection refused at once is reported only this way.
    if (a.rc == MOSQ_ERR_SUCCESS &&
        (a.err == ECONNREFUSED || a.err == ENETUNREACH || a.err == EHOSTUNREACH))
        a.rc = MOSQ_ERR_ERRNO;
    a.reached = false;
}

// Returns when the attempt is over, not when the connection is made: once the broker has accepted,
// the inner loop goes on serving it until it breaks or the client stops.
MqttClient::Attempt MqttClient::ConnectEachAddress() {
    Attempt a;
    const auto addresses = ResolveAddresses(options_.address.host);
    if (!addresses) {
        a.rc = MOSQ_ERR_EAI;
        a.err = addresses.error();
        return a;
    }
    for (std::size_t i = 0; i < addresses->size() && !Stopping(); ++i) {
        const std::string& address = (*addresses)[i];
        const auto start = std::chrono::steady_clock::now();
        const auto giveUp = start + kConnectTimeout;
        // An address with others behind it gets the shorter time to connect; the last one may use
        // the full time.
        const auto addressGiveUp = i + 1 == addresses->size() ? giveUp : start + kAddressTimeout;
        BeginAddress(a, address);
        while (a.rc == MOSQ_ERR_SUCCESS && !Stopping()) {
            const auto now = std::chrono::steady_clock::now();
            if (!a.reached) {
                // libmosquitto does not say when the TCP connection is made
                // or refused (over TLS, not at all): the socket does.
                switch (TcpStateOf(mosquitto_socket(mosq_), a.err)) {
                    case TcpState::Connected: a.reached = true; break;
                    case TcpState::Failed: a.rc = MOSQ_ERR_ERRNO; break;
                    case TcpState::Pending:
                        if (now >= addressGiveUp) {
                            a.rc = MOSQ_ERR_ERRNO;
                            a.err = TimedOutError();
                        }
                        break;
                }
                if (a.rc != MOSQ_ERR_SUCCESS) break;
            }
            // Covers a peer that takes the TCP connection but never completes the MQTT one.
            if (!Connected() && now >= giveUp) {
                a.rc = MOSQ_ERR_TIMEOUT;
                break;
            }
            // The sleep follows the stage: 50 ms while TCP is pending, because the socket is
            // polled above; 500 ms while the broker's answer is awaited; the long one once
            // connected.
            a.rc = mosquitto_loop(mosq_, Connected() ? kLoopTimeoutMs : a.reached ? 500 : 50, 1);
            a.err = errno;
        }
        // An address that took the connection gives the attempt's answer:
        // the broker's, not the network's.
        if (a.reached || Stopping()) return a;
        a.tried.push_back({address, a.rc, a.err});
        mosquitto_disconnect(mosq_);  // the pending socket
    }
    return a;
}

int MqttClient::ConnectAsync(const std::string& address) {
    // libmosquitto sets up its process-wide TLS state on the first TLS
    // connection, unguarded: two clients doing that at once each make it, and
    // one copy is lost. The first TLS connection of the process goes alone.
    static std::mutex firstTls;
    static std::atomic<bool> tlsReady{false};
    const auto connect = [&] {
        return mosquitto_connect_bind_async(
            mosq_, address.c_str(), options_.address.port, options_.keepaliveSeconds,
            options_.bindAddress.empty() ? nullptr : options_.bindAddress.c_str());
    };
    // The flag is raised only after a success, so as long as TLS connections fail to start, each
    // next one also takes the lock.
    if (!options_.address.tls || tlsReady) return connect();
    std::lock_guard lock(firstTls);
    const int rc = connect();
    if (rc == MOSQ_ERR_SUCCESS) tlsReady = true;
    return rc;
}

// The most telling cause wins. A refusal from the broker comes first, since the broken connection
// that follows it would only read as a network error; then TLS, then addresses that never
// answered, then the plain network reason.
MqttFailure MqttClient::Failure(const Attempt& a, bool wasConnected) {
    MqttFailure f;
    const std::string& host = options_.address.host;
    if (connack_ != 0) {
        // connack_ was set by OnConnect during this same attempt.
        f.code = Code::Refused;
        f.words = ConnackReason(connack_);
    } else if (a.rc == MOSQ_ERR_TLS || (!wasConnected && a.reached && !tlsLog_.empty())) {
        f.code = Code::Tls;
        f.words = TlsReason(tlsLog_, host, options_.caFile, WrongName(verifyResult_));
    } else if (!a.reached && !a.tried.empty()) {
        f.code = Code::Unreachable;
        f.words = UnreachableReason(host, a.tried);
    } else {
        f.code = wasConnected ? Code::Lost : Code::Unreachable;
        f.words = NetworkReason(a.rc, a.err, host);
    }
    return f;
}

void MqttClient::OnConnect(int rc) {
    // A refusal leaves connected_ false and is only noted here; Failure puts it into words when
    // the attempt ends.
    if (rc != 0) {
        connack_ = rc;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
        changed_.notify_all();
    }
    if (handlers_.connected) handlers_.connected(*this);
}

void MqttClient::OnPublish(int mid, int reasonCode) {
    std::string topic;
    {
        std::lock_guard lock(mutex_);
        const auto it = unacknowledged_.find(mid);
        // The entry goes whether the broker accepted or refused, so an empty map means answered,
        // not delivered. An unknown id leaves the topic empty.
        if (it != unacknowledged_.end()) {
            topic = std::move(it->second);
            unacknowledged_.erase(it);
        }
        changed_.notify_all();
    }
    // In MQTT 5, reason codes from 128 up are failures. A lower one, such as 16 for no matching
    // subscriber, is not reported.
    if (reasonCode >= MQTT_RC_UNSPECIFIED && handlers_.denied)
        handlers_.denied(topic, DeniedReason(reasonCode, topic, options_.username));
}

void MqttClient::OnSubscribe(int mid, int count, const int* granted) {
    std::string filter;
    {
        std::lock_guard lock(mutex_);
        const auto it = subscribing_.find(mid);
        if (it == subscribing_.end()) return;
        filter = std::move(it->second);
        subscribing_.erase(it);
    }
    // One answer carries a code for each filter in the request; Subscribe sends one filter at a
    // time, so they concern the same one.
    for (int i = 0; i < count; ++i) {
        if (granted[i] >= MQTT_RC_UNSPECIFIED && handlers_.denied)
            handlers_.denied(filter, DeniedReason(granted[i], filter, options_.username));
    }
}

void MqttClient::OnMessage(const mosquitto_message* m) {
    if (!handlers_.message || m->topic == nullptr) return;
    // Topic and payload are copied because libmosquitto frees its message once the callback
    // returns. The payload is taken by length, so it may hold zero bytes.
    MqttMessage msg{
        m->topic,
        std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
        m->retain};
    handlers_.message(msg);
}

void MqttClient::OnLog(int level, const char* text) {
    // The TLS failures' details come only this way.
    if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr && tlsLog_.size() < 8)
        tlsLog_.emplace_back(text);
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
    // Held across the call and the insertion: otherwise the network thread could run OnPublish for
    // this id before it is in the map, and the entry would then stay for good.
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kQos, retain) != MOSQ_ERR_SUCCESS)
        return false;
    unacknowledged_[mid] = topic;
    if (loop_ != nullptr) loop_->WantsService(*this);
    return true;
}

// Unlike Publish, does not look at connected_: libmosquitto itself returns an error when there is
// no connection. As the session is clean, the connected handler has to subscribe again each time.
bool MqttClient::Subscribe(const std::string& filter, int qos) {
    std::lock_guard lock(mutex_);
    int mid = 0;
    if (mosquitto_subscribe(mosq_, &mid, filter.c_str(), qos) != MOSQ_ERR_SUCCESS) return false;
    subscribing_[mid] = filter;
    if (loop_ != nullptr) loop_->WantsService(*this);
    return true;
}

bool MqttClient::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool MqttClient::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

// True at once when nothing is outstanding, false when the time runs out. A lost connection does
// not end the wait.
bool MqttClient::WaitAcknowledged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return unacknowledged_.empty(); });
}

std::vector<std::string> MqttClient::Unacknowledged() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> topics;
    for (const auto& [mid, topic] : unacknowledged_) topics.push_back(topic);
    return topics;
}

void MqttClient::Stop(const std::optional<MqttMessage>& last, std::chrono::milliseconds wait) {
    if (loop_ != nullptr) {
        {
            std::lock_guard lock(mutex_);
            // Never started, or already stopped.
            if (!onLoop_) return;
        }
        // The loop's thread takes the last message out while this one waits.
        if (last && !loop_->OnLoopThread() && Publish(last->topic, last->payload, last->retain))
            WaitAcknowledged(wait);
        // Start sets up drive_ on the loop too, so the client is taken apart there as well rather
        // than on the caller's thread.
        loop_->Run([this] {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
                onLoop_ = false;
                changed_.notify_all();
            }
            DriveDisconnect();
            loop_->Remove(*this);
            drive_.phase = Drive::Phase::Idle;
        });
        return;
    }
    // Not started, or stopped before: a joined thread is no longer joinable. Past this point the
    // caller must be another thread than the network one, which cannot join itself.
    if (!thread_.joinable()) return;
    if (last && Publish(last->topic, last->payload, last->retain)) WaitAcknowledged(wait);
    {
        std::lock_guard lock(mutex_);
        // Set before the disconnect below, so that the network thread, once awake, sees a stop and
        // not a lost connection to report and retry.
        stopping_ = true;
        changed_.notify_all();
    }
    // Wakes the network thread out of its wait for the socket, whether the
    // connection is up or still being made.
    mosquitto_disconnect(mosq_);
    thread_.join();
}

}  // namespace totem::fleet
