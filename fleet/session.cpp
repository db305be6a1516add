#include "fleet/session.h"

#include <unistd.h>

#include <cstdio>
#include <random>

namespace totem::fleet {

Result<void> Session::Open(const MqttSettings& settings, std::vector<std::string> filters,
                           Clock::time_point deadline) {
    if (auto connected = Connect(settings, std::move(filters)); !connected) return connected;
    if (!WaitSynced(deadline)) return tl::unexpected(WhyNotSynced());
    return {};
}

// The connection is "synced" once the marker it published after subscribing
// has come back: the broker sends a subscription's retained messages before
// anything published later, so by then they are all in.
Result<void> Session::Connect(const MqttSettings& settings, std::vector<std::string> filters) {
    auto login = CheckMqttSettings(settings);
    if (!login) return tl::unexpected(login.error());
    // A client id of its own for each run: several runs of head office at
    // once must not take each other's place on the broker.
    std::random_device rd;
    char id[48];
    std::snprintf(id, sizeof id, "totem-fleet-%d-%08x", static_cast<int>(::getpid()), rd());
    id_ = id;
    syncTopic_ = std::string("totem/fleet/sync/") + id;
    username_ = settings.username;
    settings_ = settings;
    login_ = std::move(*login);
    filters.push_back(syncTopic_);

    MqttClient::Handlers h;
    h.connected = [this, filters](MqttClient& c) {
        // QoS 0: the broker writes retained messages out as they are, with
        // no per-client queue to overflow past a thousand of them; a
        // connection lost midway subscribes again and gets them all again.
        for (const auto& f : filters) c.Subscribe(f, 0);
        std::lock_guard lock(mutex_);
        ++connections_;
        failure_.reset();
        c.Publish(syncTopic_, std::to_string(connections_), false);
        changed_.notify_all();
    };
    h.message = [this](const MqttMessage& m) {
        std::lock_guard lock(mutex_);
        inbox_.push_back(m);
        changed_.notify_all();
    };
    h.failed = [this](const MqttFailure& f) {
        std::lock_guard lock(mutex_);
        failure_ = f;
        changed_.notify_all();
    };
    h.denied = [this](const std::string& topic, const std::string& reason) {
        std::lock_guard lock(mutex_);
        denied_.emplace_back(topic, reason);
        changed_.notify_all();
    };
    auto client = MakeClient(id_, std::move(h));
    if (!client) return tl::unexpected(client.error());
    client_ = std::move(*client);
    client_->Start();
    return {};
}

Result<std::unique_ptr<MqttClient>> Session::MakeClient(const std::string& id,
                                                        MqttClient::Handlers h) {
    return MqttClient::Create(OptionsFrom(settings_, login_, id), std::move(h));
}

// Needs a Connect that succeeded, for the id and settings. Each client gets a suffix, "-1", "-2"
// and so on, as a broker drops an older connection when the same id connects again. They subscribe
// to nothing, but share the refusals and the connection count with the first, so their connections
// also make Next return true. If one cannot be created, the ones already made stay in use.
void Session::AddPublishers(int count) {
    for (int i = 0; i < count; ++i) {
        MqttClient::Handlers h;
        h.connected = [this](MqttClient&) {
            std::lock_guard lock(mutex_);
            ++connections_;  // a renewal: what it had not sent goes again
            changed_.notify_all();
        };
        h.denied = [this](const std::string& topic, const std::string& reason) {
            std::lock_guard lock(mutex_);
            denied_.emplace_back(topic, reason);
            changed_.notify_all();
        };
        auto c = MakeClient(id_ + "-" + std::to_string(i + 1), std::move(h));
        if (!c) return;  // the same options as the first connection: not expected
        (*c)->Start();
        publishers_.push_back(std::move(*c));
    }
}

bool Session::PublishRetained(const std::string& topic, const std::string& payload) {
    if (publishers_.empty()) return client_->Publish(topic, payload, true);
    // Hashing the topic keeps two publishes of one topic on the same connection, so the newer
    // value cannot overtake the older one by another route. That holds while the number of
    // publishers stays the same, so add them before publishing.
    MqttClient& c = *publishers_[std::hash<std::string>{}(topic) % publishers_.size()];
    return c.Publish(topic, payload, true);
}

std::vector<std::string> Session::WaitAcknowledged(std::chrono::milliseconds timeout) {
    // One deadline shared by all connections: with 2000 ms, if the first takes 1500, the rest have
    // 500 between them. Once it has passed, the others are still asked with a wait of 0, so their
    // unacknowledged topics are listed too.
    const auto until = Clock::now() + timeout;
    std::vector<std::string> pending;
    auto wait = [&](MqttClient& c) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (!c.WaitAcknowledged(std::max(left, std::chrono::milliseconds(0)))) {
            const auto topics = c.Unacknowledged();
            pending.insert(pending.end(), topics.begin(), topics.end());
        }
    };
    wait(*client_);
    for (auto& p : publishers_) wait(*p);
    return pending;
}

bool Session::WaitSynced(Clock::time_point deadline) {
    auto blocked = [this] {
        for (const auto& [topic, reason] : denied_) {
            if (topic == syncTopic_) return true;
        }
        return failure_ && WaitsLongest(failure_->code);
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!inbox_.empty()) {
            MqttMessage m = std::move(inbox_.front());
            inbox_.pop_front();
            if (m.topic == syncTopic_) return true;
            early_.push_back(std::move(m));
        }
        // A refusal is the broker's last word: no point waiting for more.
        if (blocked()) return false;
        if (!changed_.wait_until(lock, deadline, [&] { return !inbox_.empty() || blocked(); }))
            return false;
    }
}

Error Session::WhyNotSynced() {
    std::lock_guard lock(mutex_);
    for (const auto& [topic, reason] : denied_) {
        if (topic != syncTopic_) continue;
        return {Code::Refused,
                reason + " : « " + username_ +
                    " » n'est pas un compte du siège sur ce courtier (la liste d'accès le refuse)",
                {}};
    }
    if (failure_) return *failure_;
    if (connections_ > 0)
        return {Code::Unreachable,
                "le courtier ne répond plus après la connexion (messages retenus non reçus)",
                {}};
    return {Code::Unreachable, "le courtier ne répond pas", {}};
}

// Appends to `messages` without clearing it. Refusals wake it but stay queued, so a caller that
// loops must call TakeDenied or each call returns at once. A failure alone does not end the wait.
// As seenConnections_ starts at 1, the first connection is no news; a second makes the count 2 and
// gives true once.
bool Session::Next(Clock::time_point deadline, std::vector<MqttMessage>& messages) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] {
        return !inbox_.empty() || !denied_.empty() || connections_ != seenConnections_;
    });
    for (auto& m : inbox_) {
        if (m.topic != syncTopic_) messages.push_back(std::move(m));
    }
    inbox_.clear();
    const bool renewed = connections_ != seenConnections_;
    seenConnections_ = connections_;
    return renewed;
}

std::vector<std::pair<std::string, std::string>> Session::TakeDenied() {
    std::lock_guard lock(mutex_);
    return std::exchange(denied_, {});
}

void Session::Close() {
    // Without a client, Connect failed or was not called, and there is nothing to wait for or
    // stop.
    if (!client_) return;
    WaitAcknowledged(std::chrono::seconds(2));
    for (auto& p : publishers_) p->Stop();
    client_->Stop();
}

}  // namespace totem::fleet
