#include "fleet/head_office.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>

#include "fleet/fleet_tables.h"
#include "fleet/mqtt_client.h"
#include "fleet/topics.h"

namespace totem::fleet {
namespace {

using Clock = std::chrono::steady_clock;

// One connection of head office. The network thread only queues what comes;
// the command's own thread reads the queue and decides.
class Session {
public:
    // A connection is "synced" once the marker it published after
    // subscribing has come back: the broker sends a subscription's retained
    // messages before anything published later, so by then they are all in.
    int Open(const MqttSettings& settings, std::vector<std::string> filters,
             Clock::time_point deadline, std::FILE* err) {
        BrokerAddress address;
        std::string password, error;
        if (!CheckMqttSettings(settings, address, password, error)) {
            std::fprintf(err, "totem-fleet : %s\n", error.c_str());
            return kExitUsage;
        }
        std::random_device rd;
        char id[48];
        std::snprintf(id, sizeof id, "totem-fleet-%d-%08x", static_cast<int>(::getpid()), rd());
        syncTopic_ = std::string("totem/fleet/sync/") + id;
        filters.push_back(syncTopic_);

        MqttClient::Handlers h;
        h.connected = [this, filters](MqttClient& c) {
            for (const auto& f : filters) c.Subscribe(f);
            std::lock_guard lock(mutex_);
            ++connections_;
            c.Publish(syncTopic_, std::to_string(connections_), false);
            changed_.notify_all();
        };
        h.message = [this](const MqttMessage& m) {
            std::lock_guard lock(mutex_);
            inbox_.push_back(m);
            changed_.notify_all();
        };
        h.lost = [this](const std::string& reason) {
            std::lock_guard lock(mutex_);
            lastError_ = reason;
            changed_.notify_all();
        };
        h.refused = [this](int code) {
            std::lock_guard lock(mutex_);
            refused_ = code;
            changed_.notify_all();
        };
        client_ =
            MqttClient::Create(OptionsFrom(settings, address, password, id), std::move(h), error);
        if (!client_) {
            std::fprintf(err, "totem-fleet : %s\n", error.c_str());
            return kExitUsage;
        }
        client_->Start();
        std::unique_lock lock(mutex_);
        while (refused_ < 0) {
            if (!changed_.wait_until(lock, deadline,
                                     [this] { return !inbox_.empty() || refused_ >= 0; }))
                break;
            while (!inbox_.empty()) {
                MqttMessage m = std::move(inbox_.front());
                inbox_.pop_front();
                if (m.topic == syncTopic_) {
                    synced_ = true;
                    return kExitOk;
                }
                early_.push_back(std::move(m));
            }
        }
        if (refused_ >= 0) {
            std::fprintf(err,
                         "totem-fleet : le courtier refuse la connexion (code %d : nom "
                         "d'utilisateur, mot de passe ou droits)\n",
                         refused_);
        } else {
            std::fprintf(err, "totem-fleet : %s\n",
                         lastError_.empty() ? "le courtier ne répond pas" : lastError_.c_str());
        }
        return kExitBroker;
    }

    // The retained messages that came before the marker.
    std::vector<MqttMessage> TakeRetained() { return std::move(early_); }

    // Waits until a message comes, the connection is new or the deadline;
    // hands over what came. True when the connection was renewed since the
    // last call.
    bool Next(Clock::time_point deadline, std::vector<MqttMessage>& messages) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline,
                            [&] { return !inbox_.empty() || connections_ != seenConnections_; });
        for (auto& m : inbox_) {
            if (m.topic != syncTopic_) messages.push_back(std::move(m));
        }
        inbox_.clear();
        const bool renewed = connections_ != seenConnections_;
        seenConnections_ = connections_;
        return renewed;
    }

    MqttClient& Client() { return *client_; }

    void Close() {
        if (!client_) return;
        client_->WaitAcknowledged(std::chrono::seconds(2));
        client_->Stop();
    }

private:
    std::string syncTopic_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<MqttMessage> inbox_;
    std::vector<MqttMessage> early_;
    int connections_ = 0;
    int seenConnections_ = 1;
    int refused_ = -1;
    bool synced_ = false;
    std::string lastError_;
    // Last, so it goes first: its network thread runs the handlers above
    // until the client is stopped, which its destructor does.
    std::unique_ptr<MqttClient> client_;
};

}  // namespace

std::string NewVersion(agent::Instant now, std::uint32_t random) {
    std::string t = agent::FormatUtc(now);  // 2026-12-22T04:15:12.123Z
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '-' || c == ':'; }),
            t.end());
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", random);
    return t + suffix;
}

int RunPush(const FleetOptions& o, std::FILE* out, std::FILE* err) {
    const auto deadline = Clock::now() + std::chrono::seconds(o.waitSeconds);
    std::vector<std::string> filters;
    if (o.all) {
        filters = {kAllStatusFilter, kAllReportedFilter};
    } else {
        for (const auto& s : o.stations) filters.push_back(ReportedTopic(s, o.display));
    }
    Session session;
    if (const int rc = session.Open(o.mqtt, filters, deadline, err); rc != kExitOk) return rc;

    FleetView view;
    std::vector<std::string> stations = o.stations;
    for (const auto& m : session.TakeRetained()) view.Take(m.topic, m.payload);
    if (o.all) {
        for (const auto& s : view.Stations()) stations.push_back(s.station);
        if (stations.empty()) {
            std::fprintf(err, "totem-fleet : aucune station connue du courtier\n");
            session.Close();
            return kExitNotApplied;
        }
    }
    std::sort(stations.begin(), stations.end());
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());

    const agent::Instant now = agent::SystemNow();
    DesiredSet set = o.set;
    set.version = NewVersion(now, std::random_device{}());
    const std::string payload = DesiredJson(set);
    PushTracker push(stations, o.display, set.version, set.at && *set.at > now);

    // Published again on every new connection until the station has
    // answered: a broker restarted without its retained messages still gets
    // them. The stations take the same version only once.
    auto publish = [&] {
        for (const auto& t : push.Targets()) {
            if (!push.Settled(t))
                session.Client().Publish(DesiredTopic(t.station, o.display), payload, true);
        }
    };
    publish();
    std::vector<MqttMessage> messages;
    while (!push.Done() && Clock::now() < deadline) {
        messages.clear();
        const bool renewed = session.Next(deadline, messages);
        for (const auto& m : messages) push.Take(m.topic, m.payload);
        if (renewed) publish();
    }
    session.Close();
    std::fputs(PushTable(push).c_str(), out);
    return push.Succeeded() ? kExitOk : kExitNotApplied;
}

int RunStatus(const FleetOptions& o, std::FILE* out, std::FILE* err) {
    Session session;
    const int rc = session.Open(o.mqtt, {kAllStatusFilter, kAllDesiredFilter, kAllReportedFilter},
                                Clock::now() + std::chrono::seconds(10), err);
    if (rc != kExitOk) return rc;
    FleetView view;
    for (const auto& m : session.TakeRetained()) view.Take(m.topic, m.payload);
    session.Close();
    const auto stations = view.Stations();
    std::fputs((o.json ? StatusJson(stations) : StatusTable(stations)).c_str(), out);
    return kExitOk;
}

}  // namespace totem::fleet
