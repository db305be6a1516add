// serve: follows the stations on the broker into the store and the board,
// and tells the webhook when an alert starts or ends. The page, the login
// and /metrics come with the HTTP server.
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>

#include "agent/secret_file.h"
#include "fleet/mqtt_client.h"
#include "fleet/topics.h"
#include "office/commands.h"
#include "office/facts_book.h"
#include "office/stop_signal.h"
#include "office/store.h"
#include "office/users_file.h"
#include "office/webhook.h"

namespace totem::office {
namespace {

using Clock = std::chrono::steady_clock;

void Log(std::FILE* err, const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(err, "totem-office : %s\n", line.c_str());
    std::fflush(err);
}

// What the network thread and the signal thread hand to the main one.
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<fleet::MqttMessage> messages;
    bool stop = false;
};

class Service {
public:
    Service(const OfficeSettings& s, std::FILE* err) : s_(s), err_(err) {}

    int Run() {
        auto login = fleet::CheckMqttSettings(s_.mqtt);
        if (!login) return Refuse(login.error());
        if (auto users = ReadUsersFile(s_.usersFile, true); !users)
            return Refuse(users.error());
        else if (users->empty())
            Log(err_, "aucun utilisateur dans " + s_.usersFile +
                          " : totem-office user add NOM --role admin");
        std::string secret;
        if (!s_.webhookSecretFile.empty()) {
            const auto read = agent::ReadSecretLine(s_.webhookSecretFile);
            if (!read) return Refuse(read.error());
            secret = *read;
        }

        std::error_code ec;
        std::filesystem::create_directories(s_.stateDir, ec);
        if (ec) return Fail(s_.stateDir + " : " + ec.message());
        std::filesystem::permissions(s_.stateDir, std::filesystem::perms::owner_all, ec);
        auto store = Store::Open(s_.stateDir + "/office.sqlite");
        if (!store) return Fail(store.error());
        store_ = std::move(*store);
        auto facts = store_->LoadFacts();
        if (!facts) return Fail(facts.error().message);
        for (auto& f : *facts) book_.Seed(std::move(f));

        // Signals first: every thread started after this one leaves them to it.
        StopSignals signals([this](const std::string&) {
            std::lock_guard lock(inbox_.mutex);
            inbox_.stop = true;
            inbox_.changed.notify_all();
        });
        if (!s_.webhookUrl.empty()) {
            auto w = WebhookSender::Create(s_.webhookUrl, secret,
                                           [this](const std::string& l) { Log(err_, l); });
            if (!w) return Refuse(w.error());
            webhook_ = std::move(*w);
        }
        std::fill(secret.begin(), secret.end(), '\0');

        auto client = Connect(*login);
        if (!client) return Refuse(client.error());
        Log(err_, "suit les stations sur " + s_.mqtt.url + " ; registre " + s_.stateDir +
                      "/office.sqlite");
        Loop();
        (*client)->Stop();
        if (webhook_) webhook_->Stop();
        Log(err_, "arrêté");
        return kExitOk;
    }

private:
    int Refuse(const std::string& why) {
        Log(err_, why);
        return kExitRefused;
    }
    int Fail(const std::string& why) {
        Log(err_, why);
        return kExitFailed;
    }

    tl::expected<std::unique_ptr<fleet::MqttClient>, std::string> Connect(
        const fleet::BrokerLogin& login) {
        fleet::MqttClient::Handlers h;
        h.connected = [](fleet::MqttClient& c) {
            for (const char* f :
                 {fleet::kAllStatusFilter, fleet::kAllDesiredFilter, fleet::kAllReportedFilter})
                c.Subscribe(f);
        };
        h.message = [this](const fleet::MqttMessage& m) {
            std::lock_guard lock(inbox_.mutex);
            inbox_.messages.push_back(m);
            inbox_.changed.notify_all();
        };
        // A failure the broker repeats is one line, not one a minute.
        h.failed = [this](const fleet::MqttFailure& f) {
            if (!f.repeated) Log(err_, f.reason);
        };
        h.denied = [this](const std::string&, const std::string& reason) { Log(err_, reason); };
        char id[48];
        std::snprintf(id, sizeof id, "totem-office-%d-%08x", static_cast<int>(::getpid()),
                      std::random_device{}());
        auto client =
            fleet::MqttClient::Create(fleet::OptionsFrom(s_.mqtt, login, id), std::move(h));
        if (client) (*client)->Start();
        return client;
    }

    void Loop() {
        auto nextCheck = Clock::now();
        std::deque<fleet::MqttMessage> batch;
        for (;;) {
            {
                std::unique_lock lock(inbox_.mutex);
                inbox_.changed.wait_until(
                    lock, nextCheck, [this] { return inbox_.stop || !inbox_.messages.empty(); });
                if (inbox_.stop) return;
                batch.swap(inbox_.messages);
            }
            Take(batch);
            batch.clear();
            if (Clock::now() >= nextCheck) {
                CheckAlerts();
                nextCheck = Clock::now() + std::chrono::seconds(5);
            }
        }
    }

    // The book decides what is news; the store keeps it, with its audit
    // rows, in one transaction for the whole batch.
    // A batch the store refused (a full disk) is tried again with the next
    // one: the book has taken it, and would not see it as news again.
    void Take(const std::deque<fleet::MqttMessage>& messages) {
        const Instant now = SystemNow();
        for (const auto& m : messages) {
            auto fact = ReadFleetMessage(m.topic, m.payload, now);
            if (fact && book_.Take(*fact)) unstored_.push_back(std::move(*fact));
        }
        if (unstored_.empty()) return;
        const auto r = store_->Record(unstored_);
        // One line when the store starts failing and one when it is back.
        if (!r && !storeFailing_) Log(err_, r.error().message);
        if (r && storeFailing_) Log(err_, "le registre s'écrit de nouveau");
        storeFailing_ = !r;
        if (r) unstored_.clear();
    }

    void CheckAlerts() {
        const Instant now = SystemNow();
        const auto lines = BuildBoard(book_.Snapshot(), now, {s_.alerts.convergeWithin});
        auto active = ActiveAlerts(lines, now, s_.alerts);
        const AlertChanges changes = DiffAlerts(alerts_, active);
        if (!changes.Empty() && webhook_) webhook_->Send(AlertsBody(changes, now));
        alerts_ = std::move(active);
    }

    const OfficeSettings& s_;
    std::FILE* err_;
    Inbox inbox_;
    std::unique_ptr<Store> store_;
    FactsBook book_;
    std::unique_ptr<WebhookSender> webhook_;
    std::vector<Alert> alerts_;
    std::vector<FleetFact> unstored_;
    bool storeFailing_ = false;
};

}  // namespace

int RunServe(const OfficeSettings& s, std::FILE* err) { return Service(s, err).Run(); }

}  // namespace totem::office
