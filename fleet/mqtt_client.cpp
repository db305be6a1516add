#include "fleet/mqtt_client.h"

#include <mosquitto.h>

#include "fleet/backoff.h"

namespace totem::fleet {
namespace {

constexpr int kQos = 1;

std::string Reason(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::string("courtier injoignable : ") + mosquitto_strerror(rc);
    return std::string("connexion au courtier perdue : ") + mosquitto_strerror(rc);
}

}  // namespace

MqttOptions OptionsFrom(const MqttSettings& s, const BrokerAddress& address,
                        const std::string& password, std::string clientId) {
    MqttOptions o;
    o.address = address;
    o.username = s.username;
    o.password = password;
    if (address.tls) {
        o.caFile = s.caFile;
        o.certFile = s.certFile;
        o.keyFile = s.keyFile;
    }
    o.clientId = std::move(clientId);
    return o;
}

MqttClient::MqttClient(MqttOptions options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)) {}

std::unique_ptr<MqttClient> MqttClient::Create(MqttOptions options, Handlers handlers,
                                               std::string& error) {
    static std::once_flag init;
    std::call_once(init, [] { mosquitto_lib_init(); });

    std::unique_ptr<MqttClient> c(new MqttClient(std::move(options), std::move(handlers)));
    const MqttOptions& o = c->options_;
    c->mosq_ = mosquitto_new(o.clientId.c_str(), /*clean_session=*/true, c.get());
    if (c->mosq_ == nullptr) {
        error = "client MQTT impossible à créer";
        return nullptr;
    }
    mosquitto_threaded_set(c->mosq_, true);
    mosquitto_connect_callback_set(c->mosq_, [](mosquitto*, void* self, int rc) {
        static_cast<MqttClient*>(self)->OnConnect(rc);
    });
    mosquitto_disconnect_callback_set(c->mosq_, [](mosquitto*, void* self, int rc) {
        static_cast<MqttClient*>(self)->OnDisconnect(rc);
    });
    mosquitto_publish_callback_set(c->mosq_, [](mosquitto*, void* self, int mid) {
        static_cast<MqttClient*>(self)->OnPublish(mid);
    });
    mosquitto_message_callback_set(c->mosq_,
                                   [](mosquitto*, void* self, const mosquitto_message* m) {
                                       static_cast<MqttClient*>(self)->OnMessage(m);
                                   });
    if (!o.username.empty() &&
        mosquitto_username_pw_set(c->mosq_, o.username.c_str(),
                                  o.password.empty() ? nullptr : o.password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        error = "nom d'utilisateur MQTT refusé";
        return nullptr;
    }
    if (o.will) {
        const auto& w = *o.will;
        if (mosquitto_will_set(c->mosq_, w.topic.c_str(), static_cast<int>(w.payload.size()),
                               w.payload.data(), kQos, w.retain) != MOSQ_ERR_SUCCESS) {
            error = "dernière volonté MQTT refusée";
            return nullptr;
        }
    }
    if (o.address.tls) {
        const int rc = mosquitto_tls_set(c->mosq_, o.caFile.c_str(), nullptr,
                                         o.certFile.empty() ? nullptr : o.certFile.c_str(),
                                         o.keyFile.empty() ? nullptr : o.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "TLS : fichiers de certificat illisibles (" + o.caFile +
                    (o.certFile.empty() ? "" : ", " + o.certFile + ", " + o.keyFile) + ")";
            return nullptr;
        }
        // The broker's certificate is checked, its name included.
        mosquitto_tls_opts_set(c->mosq_, 1, "tlsv1.2", nullptr);
    }
    return c;
}

MqttClient::~MqttClient() {
    Stop();
    if (mosq_ != nullptr) mosquitto_destroy(mosq_);
}

void MqttClient::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void MqttClient::Run() {
    bool first = true;
    unsigned attempt = 0;
    const int loopTimeoutMs = options_.keepaliveSeconds * 1000 / 3;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        int rc = first ? mosquitto_connect(mosq_, options_.address.host.c_str(),
                                           options_.address.port, options_.keepaliveSeconds)
                       : mosquitto_reconnect(mosq_);
        first = first && rc != MOSQ_ERR_SUCCESS;
        while (rc == MOSQ_ERR_SUCCESS && !Stopping()) rc = mosquitto_loop(mosq_, loopTimeoutMs, 1);

        std::unique_lock lock(mutex_);
        const bool wasConnected = connected_;
        connected_ = false;
        changed_.notify_all();
        if (stopping_) return;
        if (wasConnected) attempt = 0;
        lock.unlock();
        if (handlers_.lost) handlers_.lost(Reason(rc));
        lock.lock();
        changed_.wait_for(lock, ReconnectDelay(attempt), [this] { return stopping_; });
        if (attempt < 16) ++attempt;
    }
}

void MqttClient::OnConnect(int rc) {
    if (rc != 0) {
        if (handlers_.refused) handlers_.refused(rc);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
        changed_.notify_all();
    }
    if (handlers_.connected) handlers_.connected(*this);
}

void MqttClient::OnDisconnect(int) {
    std::lock_guard lock(mutex_);
    connected_ = false;
    changed_.notify_all();
}

void MqttClient::OnPublish(int mid) {
    std::lock_guard lock(mutex_);
    unacknowledged_.erase(mid);
    changed_.notify_all();
}

void MqttClient::OnMessage(const mosquitto_message* m) {
    if (!handlers_.message || m->topic == nullptr) return;
    MqttMessage msg{
        m->topic,
        std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
        m->retain};
    handlers_.message(msg);
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), kQos, retain) != MOSQ_ERR_SUCCESS)
        return false;
    unacknowledged_.insert(mid);
    return true;
}

bool MqttClient::Subscribe(const std::string& filter) {
    return mosquitto_subscribe(mosq_, nullptr, filter.c_str(), kQos) == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

bool MqttClient::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool MqttClient::WaitAcknowledged(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return unacknowledged_.empty(); });
}

void MqttClient::Stop(const std::optional<MqttMessage>& last, std::chrono::milliseconds wait) {
    if (!thread_.joinable()) return;
    if (last && Publish(last->topic, last->payload, last->retain)) WaitAcknowledged(wait);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Wakes the network thread out of its wait for the socket.
    mosquitto_disconnect(mosq_);
    thread_.join();
}

}  // namespace totem::fleet
