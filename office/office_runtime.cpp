/*
 * Builds, runs and stops head office's service. Opening checks the settings and the files they
 * name, loads the store, seeds the in-memory state from it, then prepares the web side and the
 * broker clients. Once started, the broker clients' callbacks put messages and counters in the
 * inbox under its mutex, and a single follower thread empties it in batches: facts go to the fleet
 * state, news to the store, then alerts are checked and sets the broker lacks are sent again. Web
 * requests publish through the proposal desk, which shares the publishers with the follower.
 * Stopping closes the web side first, then the follower, then the broker clients.
 */
#include "office/office_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "http/listen_address.h"
#include "http/router.h"
#include "http/server.h"
#include "http/task_pool.h"
#include "http/tls.h"
#include "office/metrics.h"
#include "office/secret_steps.h"
#include "platform/log.h"
#include "platform/ready_file.h"
#include "platform/secret_file.h"
#include "platform/service_notify.h"
#include "platform/thread_name.h"
#include "totem_version.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::office {
namespace {

using Clock = std::chrono::steady_clock;

// The page's handlers that read or write the store; the password checks
// apart, two at a time (each takes 64 MiB for a fraction of a second).
constexpr std::size_t kPoolThreads = 4;
constexpr std::size_t kLoginThreads = 2;
// Connections that publish head office's sets: a broker that saves on every
// change takes one message per connection and round of its loop.
constexpr int kPublishers = 16;
constexpr int kPublishWindow = 65535;
// The follower's wait ends after this long even with an empty inbox, so alerts that depend on time
// passing are still noticed.
constexpr auto kAlertPeriod = std::chrono::seconds(5);

template <class Why>
tl::unexpected<Error> Refused(const Why& why) {
    return tl::unexpected(From(Code::Refused, why));
}
template <class Why>
tl::unexpected<Error> Unavailable(const Why& why) {
    return tl::unexpected(From(Code::Failed, why));
}

// A broker drops the older of two connections with the same client id, so the process number is
// joined by a random one: process 812 drawing 0x1f gets totem-office-812-0000001f, then `what`.
std::string ClientId(const char* what) {
    char id[64];
    std::snprintf(id, sizeof id, "totem-office-%d-%08x%s", static_cast<int>(::getpid()),
                  std::random_device{}(), what);
    return id;
}

}  // namespace

// `settings_` is a copy, so the caller's object need not outlive the service. Steps that can be
// refused are left to Open, which can return an error.
OfficeRuntime::OfficeRuntime(const OfficeSettings& settings)
    : settings_(settings),
      fleet_(BoardSettings{settings.alerts.convergeWithin, settings.alerts.gapToMedian,
                           settings.alerts.medianMove},
             settings.alerts),
      users_(settings.usersFile),
      intake_(settings.intake) {}

// Most refusals come before the state directory is made, so a bad setting usually leaves the disk
// as it was. A return midway destroys `rt`, whose destructor calls Stop on an object with some
// members still null; Stop has to cope with that.
Result<std::unique_ptr<OfficeRuntime>> OfficeRuntime::Open(const OfficeSettings& s,
                                                           std::string readyFile) {
    // The constructor is private, out of make_unique's reach.
    std::unique_ptr<OfficeRuntime> rt(new OfficeRuntime(s));
    rt->readyFile_ = std::move(readyFile);

    // A file that is not there is said with the step that makes it, before
    // any reader says only « absent ».
    const auto present = CheckFilesPresent(s, [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    });
    if (!present) return Refused(present.error());
    auto login = fleet::CheckMqttSettings(s.mqtt);
    if (!login) return Refused(login.error());
    if (auto u = rt->users_.Load(); !u) return Refused(u.error());
    // An empty list only warns: the service still starts, and the log gives the command that adds
    // the first user.
    if (rt->users_.Count() == 0)
        platform::LogWarning("aucun utilisateur dans " + s.usersFile +
                             " : totem-office user add NOM --role admin");
    std::string secret, metricsToken;
    if (!s.webhookSecretFile.empty()) {
        const auto read = platform::ReadSecretLine(s.webhookSecretFile);
        if (!read) return Refused(read.error());
        secret = *read;
    }
    if (!s.metricsTokenFile.empty()) {
        auto token = platform::ReadTokenFile(s.metricsTokenFile);
        if (!token) return Refused(token.error());
        metricsToken = *token;
    }
    std::shared_ptr<http::TlsContext> tls;
    if (!s.tlsCertFile.empty()) {
        auto context = http::LoadTlsContext(s.tlsCertFile, s.tlsKeyFile);
        if (!context) return Refused(context.error());
        tls = *context;
    }

    std::error_code ec;
    std::filesystem::create_directories(s.stateDir, ec);
    if (ec) return Unavailable(s.stateDir + " : " + ec.message());
    // The mode is replaced, not added to, so a directory that already existed also loses its group
    // and other rights. Unlike failing to make the directory, failing here does not stop the
    // opening.
    std::filesystem::permissions(s.stateDir, std::filesystem::perms::owner_all, ec);
    auto store = Store::Open(s.stateDir + "/office.sqlite");
    if (!store) return Unavailable(store.error());
    rt->store_ = std::move(*store);
    rt->store_->LimitStationAudit(s.intake.auditRowsPerHour);
    auto facts = rt->store_->LoadFacts();
    if (!facts) return Unavailable(facts.error());
    // The intake learns the displays already on record for each station. This has to come before
    // `fleet_` is seeded, which moves the facts away.
    for (const auto& station : *facts) {
        std::vector<std::string> displays;
        for (const auto& r : station.reports) displays.push_back(r.display);
        rt->intake_.Seed(station.station, displays);
    }
    auto alerts = rt->store_->ActiveAlerts();
    if (!alerts) return Unavailable(alerts.error());
    auto published = rt->store_->PublishedVersions();
    if (!published) return Unavailable(published.error());
    rt->fleet_.Seed(std::move(*facts), std::move(*alerts), *published);

    // The callbacks below keep this raw pointer. It stays good when the unique_ptr is returned to
    // the caller, since the object itself does not move.
    OfficeRuntime* self = rt.get();
    rt->desk_ = std::make_unique<ProposalDesk>(
        *rt->store_, rt->fleet_, s.approval,
        [self](const std::vector<std::string>& stations, const WantedSet& w) {
            // One set for all of them: its message is made once.
            const std::string payload = wire::DesiredJson(w.set);
            for (const auto& station : stations) self->Send(station, w.display, payload);
        });
    rt->pool_ =
        std::make_unique<http::TaskPool>(kPoolThreads, [] { platform::SetThreadName("api"); });
    rt->loginPool_ =
        std::make_unique<http::TaskPool>(kLoginThreads, [] { platform::SetThreadName("login"); });
    // The router keeps a raw pointer to the pool; `pool_` is declared before `router_` in the
    // class, so it is destroyed after it.
    http::TaskPool* pool = rt->pool_.get();
    rt->router_ = std::make_unique<http::Router>(
        OfficeAnswers(), [pool](std::function<void()> task) { pool->Post(std::move(task)); });
    rt->web_ = std::unique_ptr<WebServices>(
        new WebServices{rt->settings_, *rt->store_, rt->fleet_, *rt->desk_, rt->sessions_,
                        rt->throttle_, rt->users_, *rt->pool_, *rt->loginPool_,
                        [self] { return self->Metrics(); }, metricsToken, tls != nullptr});
    AddOfficeRoutes(*rt->router_, *rt->web_);

    if (!s.webhookUrl.empty()) {
        auto w = WebhookSender::Create(s.webhookUrl, secret,
                                       [](const std::string& l) { platform::LogWarning(l); });
        if (!w) return Refused(w.error());
        rt->webhook_ = std::move(*w);
    }
    std::fill(secret.begin(), secret.end(), '\0');

    // Dereferenced at once, here and in Start: `listen` must already be an address that parses.
    const http::ListenAddress listen = *http::ParseListen(s.listen);
    http::Limits limits;
    limits.bodyBytes = kMaxOfficeBody;
    http::Router* router = rt->router_.get();
    auto handler = [router](http::Request req, http::Reply reply) {
        router->Handle(std::move(req), reply);
    };
    // The address is taken now rather than in Start, so that a port already in use is an error of
    // the opening. Requests are served only once Start runs the server.
    auto server =
        tls ? http::ListenTls(listen.host, listen.port, limits, handler, OfficeErrorPage, tls)
            : http::Server::Listen(listen.host, listen.port, limits, handler, OfficeErrorPage);
    if (!server) return Unavailable(http::ListenFailure(s.listen, server.error()));
    rt->server_ = std::move(*server);

    // Last, because it needs nothing more from the store and only makes the clients; Start is what
    // sets them going.
    if (auto c = rt->Connect(*login); !c) return tl::unexpected(c.error());
    return rt;
}

// Makes one subscriber and kPublishers publishers. Each MQTT connection needs an id of its own, so
// the publishers add -1 to -16 to the subscriber's.
Result<void> OfficeRuntime::Connect(const fleet::BrokerLogin& login) {
    const std::string id = ClientId("");
    // The topic carries this process's own id, so another instance on the same broker does not
    // receive this one's markers.
    syncTopic_ = "totem/fleet/sync/" + id;
    fleet::MqttClient::Handlers h;
    // Runs at the first connection and again after each loss, so the subscriptions are made anew
    // each time.
    h.connected = [this](fleet::MqttClient& c) {
        // QoS 0: the broker writes the retained messages of thousands of
        // stations out as they are, with no per-client queue to overflow.
        for (const char* f :
             {wire::kAllStatusFilter, wire::kAllDesiredFilter, wire::kAllReportedFilter})
            c.Subscribe(f, 0);
        c.Subscribe(syncTopic_, 0);
        int n = 0;
        {
            // The count goes up before the marker is published. The other way round, the follower
            // could meet marker 2 while it still knew of one connection, drop it, and stay
            // unsynchronised until the next reconnection.
            std::lock_guard lock(inbox_.mutex);
            n = ++inbox_.connections;
            inbox_.changed.notify_all();
        }
        // Back after every retained message of the subscriptions above.
        c.Publish(syncTopic_, std::to_string(n), false);
    };
    h.message = [this](const fleet::MqttMessage& m) {
        // No message of the tree is longer: a station's flood of large ones
        // stops here, before it is queued.
        if (m.payload.size() > std::max(wire::kMaxReportedBytes, wire::kMaxDesiredBytes)) return;
        // Only a copy is made on the network thread; reading the message and writing to the store
        // are the follower's work, so a slow disk does not hold up the connection.
        std::lock_guard lock(inbox_.mutex);
        inbox_.messages.push_back(m);
        inbox_.changed.notify_all();
    };
    // A failure the broker repeats is one line, not one a minute.
    h.failed = [](const fleet::MqttFailure& f) {
        if (f.repeated) return;
        if (fleet::WaitsLongest(f.code))
            platform::LogError("courtier : " + platform::Said(f));
        else
            platform::LogWarning("courtier : " + platform::Said(f));
    };
    h.denied = [](const std::string&, const std::string& reason) {
        platform::LogError("courtier : " + reason);
    };
    auto subscriber =
        fleet::MqttClient::Create(fleet::OptionsFrom(settings_.mqtt, login, id), std::move(h));
    if (!subscriber) return Refused(subscriber.error());
    subscriber_ = std::move(*subscriber);
    for (int i = 0; i < kPublishers; ++i) {
        fleet::MqttClient::Handlers p;
        // The flag sits behind a shared_ptr because a lambda that is not mutable cannot change its
        // own captures, and so that copies of the handler share one flag. A publisher's first
        // connection is not a renewal.
        p.connected = [this, first = std::make_shared<bool>(true)](fleet::MqttClient&) {
            std::lock_guard lock(inbox_.mutex);
            // A publisher back after a loss: what it had not sent goes again.
            if (!std::exchange(*first, false)) ++inbox_.publisherRenewals;
            inbox_.changed.notify_all();
        };
        p.denied = h.denied;
        auto options = fleet::OptionsFrom(settings_.mqtt, login, id + "-" + std::to_string(i + 1));
        // A publication goes out whole: no set waits for another's
        // acknowledgement.
        options.sendMaximum = kPublishWindow;
        auto c = fleet::MqttClient::Create(std::move(options), std::move(p));
        if (!c) return Refused(c.error());
        publishers_.push_back(std::move(*c));
    }
    return {};
}

// Covers an Open that failed midway and a service that was never asked to stop: destroying a
// std::thread that is still joinable would end the process.
OfficeRuntime::~OfficeRuntime() { Stop(); }

int OfficeRuntime::Port() const { return server_->Port(); }

// The clients may deliver before the follower exists; their messages wait in the inbox until its
// first round.
void OfficeRuntime::Start() {
    serving_ = std::thread([this] {
        platform::SetThreadName("http");
        server_->Run();
    });
    subscriber_->Start();
    for (auto& p : publishers_) p->Start();
    following_ = std::thread([this] {
        platform::SetThreadName("follow");
        Follow();
    });
    const http::ListenAddress listen = *http::ParseListen(settings_.listen);
    const std::string url = std::string(web_->tls ? "https://" : "http://") + listen.host + ":" +
                            std::to_string(Port()) + "/";
    platform::LogInfo("registre " + settings_.stateDir + "/office.sqlite ; suit les stations sur " +
                      settings_.mqtt.url);
    platform::LogInfo("à l'écoute sur " + url);
    if (!readyFile_.empty()) platform::WriteReadyFile(readyFile_, url);
    {
        // Set last: Stop tells the service manager and removes the ready file only for a service
        // that got this far.
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    platform::NotifyServiceManager("READY=1\nSTATUS=à l'écoute sur " + url);
}

// Each round takes the inbox under its lock and works with the lock released. Order matters within
// a round: a reconnection first clears what was known of the broker, then messages are taken, then
// the marker is acted on, then the periodic checks.
void OfficeRuntime::Follow() {
    // Already due, so the first round checks alerts without waiting for a period.
    auto nextCheck = Clock::now();
    int seenConnections = 0, seenRenewals = 0;
    std::deque<fleet::MqttMessage> batch;
    for (;;) {
        bool renewed = false, republish = false;
        {
            std::unique_lock lock(inbox_.mutex);
            // Facts the intake holds back can fall due before the next check: with one due in 2 s
            // and the check in 5 s, the wait lasts at most 2 s.
            const auto due = intake_.NextDue();
            inbox_.changed.wait_until(lock, due && *due < nextCheck ? *due : nextCheck, [&] {
                // Counters are compared with the last values seen rather than flags being reset,
                // so two reconnections between rounds are noticed and handled as one.
                return inbox_.stop || !inbox_.messages.empty() ||
                       inbox_.connections != seenConnections ||
                       inbox_.publisherRenewals != seenRenewals;
            });
            if (inbox_.stop) return;
            // `batch` was emptied at the end of the last round, so the swap leaves the inbox empty
            // and copies no message under the lock.
            batch.swap(inbox_.messages);
            renewed = inbox_.connections != seenConnections;
            seenConnections = inbox_.connections;
            republish = inbox_.publisherRenewals != seenRenewals;
            seenRenewals = inbox_.publisherRenewals;
        }
        if (renewed) {
            // What the broker holds is learnt again; until its marker is
            // back, nothing is taken as missing there.
            fleet_.ForgetBrokerSets();
            synced_ = false;
        }
        std::vector<fleet::MqttMessage> messages;
        bool syncedNow = false;
        for (auto& m : batch) {
            if (m.topic == syncTopic_) {
                // Only the latest connection's marker counts. After a second connection the
                // follower waits for "2", and a late "1" is dropped.
                syncedNow = syncedNow || m.payload == std::to_string(seenConnections);
                continue;
            }
            messages.push_back(std::move(m));
        }
        batch.clear();
        // Called even without messages, since facts held by the intake may be due and facts the
        // store refused may be waiting for another try.
        if (TakeFacts(messages)) {
            // A set head office did not publish: told now, and head office's
            // own goes back without waiting for the next round.
            CheckAlerts();
            if (synced_) Reconcile(false);
        }
        // Comes after TakeFacts because the retained messages ahead of the marker may be in this
        // same batch. A publisher renewal seen before the marker needs no pass of its own: the one
        // made here is already a full one.
        if (syncedNow && !synced_) {
            synced_ = true;
            Reconcile(true);
        } else if (republish && synced_) {
            Reconcile(true);
        }
        if (Clock::now() >= nextCheck) {
            CheckAlerts();
            if (synced_) Reconcile(false);
            // Counted from the end of the work, so a slow round does not leave a backlog of
            // checks.
            nextCheck = Clock::now() + kAlertPeriod;
        }
    }
}

// FleetState decides what is news; the store keeps it, with its audit rows,
// in one transaction for the whole batch. A batch the store refused (a full
// disk) is tried again with the next one: the state has taken it, and would
// not see it as news again.
bool OfficeRuntime::TakeFacts(const std::vector<fleet::MqttMessage>& messages) {
    // Wall time dates the facts; the intake's delays use the steady clock, which a change of the
    // system's time does not disturb.
    const Instant now = SystemNow();
    const auto steady = Clock::now();
    // Facts held from earlier rounds go ahead of this batch's.
    std::vector<FleetFact> facts = intake_.Due(steady);
    for (const auto& m : messages) {
        auto f = ReadFleetMessage(m.topic, m.payload, now);
        // A message that does not read as a fact is dropped without a log line.
        if (!f) continue;
        if (auto admitted = intake_.Admit(std::move(*f), steady))
            facts.push_back(std::move(*admitted));
    }
    for (const auto& line : intake_.TakeRefusals()) platform::LogWarning(line);
    auto changed = fleet_.Take(facts);
    bool foreign = false;
    for (const auto& f : changed) {
        // Any wanted set reported as a change is treated as foreign, so head office's own must be
        // made known to the state before they are sent, as the desk does.
        if (f.kind != FleetFact::Wanted) continue;
        foreign = true;
        platform::LogWarning(f.station + " / " + f.display + " : consigne " +
                             f.wanted->set.version + " que le siège n'a pas publiée");
    }
    unstored_.insert(unstored_.end(), std::make_move_iterator(changed.begin()),
                     std::make_move_iterator(changed.end()));
    if (unstored_.empty()) return foreign;
    // The whole backlog is recorded: if 3 facts failed and 2 more arrive, 5 go in together, oldest
    // first. It is cleared only on success.
    const auto r = store_->Record(unstored_);
    // One line when the store starts failing and one when it is back.
    if (!r && !storeFailing_) platform::LogError(platform::Said(r.error()));
    if (r && storeFailing_) platform::LogInfo("le registre s'écrit de nouveau");
    storeFailing_ = !r;
    if (r) unstored_.clear();
    return foreign;
}

void OfficeRuntime::CheckAlerts() {
    const Instant now = SystemNow();
    const AlertChanges changes = fleet_.CheckAlerts(now);
    if (changes.Empty()) return;
    for (const auto& a : changes.fired)
        platform::LogWarning("alerte " + std::string(AlertName(a.kind)) + " : " + a.summary);
    for (const auto& a : changes.resolved)
        platform::LogInfo("fin d'alerte " + std::string(AlertName(a.kind)) + " : " + a.summary);
    // A store that fails here is logged, and the webhook is still told.
    if (auto r = store_->SaveAlerts(changes); !r) platform::LogError(platform::Said(r.error()));
    if (webhook_) webhook_->Send(AlertsBody(changes, now));
}

// `all` is true once the broker's marker is back or a publisher has reconnected, false for the
// regular rounds.
void OfficeRuntime::Reconcile(bool all) {
    const auto unheld = fleet_.Unheld(all, settings_.republishAfter, Clock::now());
    if (unheld.empty()) return;
    // The audit rows are written before the sets leave. A failure to write them does not hold the
    // sets back.
    if (auto r = store_->RecordRepublished(unheld, SystemNow()); !r)
        platform::LogError(platform::Said(r.error()));
    for (const auto& [station, wanted] : unheld)
        Send(station, wanted.display, wire::DesiredJson(wanted.set));
}

void OfficeRuntime::Send(const std::string& station, const std::string& display,
                         const std::string& payload) {
    // The hash ties a topic to one publisher, so two sets for the same display leave in order over
    // the same connection while different topics spread over the 16. The modulo needs at least one
    // publisher; Connect makes them before Start lets any caller run.
    const std::string topic = wire::DesiredTopic(station, display);
    // False while that connection is down: the set goes again once it is back.
    publishers_[std::hash<std::string>{}(topic) % publishers_.size()]->Publish(topic, payload,
                                                                               true);
}

// Only leaves the request. The thread in WaitAndStop does the work, because Stop joins threads and
// one of them could be the one asking.
void OfficeRuntime::RequestStop(const std::string& why) {
    stopRequest_.Ask([&] { platform::LogInfo("arrêt : " + why); });
}

void OfficeRuntime::WaitAndStop() {
    stopRequest_.Wait();
    Stop();
}

// Safe to call twice in a row: the second call returns at once. The null checks serve an object
// whose opening failed partway.
void OfficeRuntime::Stop() {
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        started = started_;
    }
    if (started) platform::NotifyServiceManager("STOPPING=1");
    // The server and its pools go first, then the follower, because both use the publishers; those
    // must outlast the last set handed to them.
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    if (pool_) pool_->Stop();
    if (loginPool_) loginPool_->Stop();
    {
        // Set under the inbox's lock, so the follower cannot miss it between testing its condition
        // and falling asleep.
        std::lock_guard lock(inbox_.mutex);
        inbox_.stop = true;
        inbox_.changed.notify_all();
    }
    if (following_.joinable()) following_.join();
    // The sets already handed over are given a moment to reach the broker.
    for (auto& p : publishers_) {
        // Publishers are waited for one after another, so with none acknowledged the 16 can take
        // 32 seconds together.
        p->WaitAcknowledged(std::chrono::seconds(2));
        p->Stop();
    }
    if (subscriber_) subscriber_->Stop();
    if (webhook_) webhook_->Stop();
    if (!readyFile_.empty() && started) platform::RemoveReadyFile(readyFile_);
    if (started) platform::LogInfo("arrêté");
}

// Handed to the web services, so it runs outside the follower and keeps away from the follower's
// own fields such as `unstored_`.
std::string OfficeRuntime::Metrics() {
    OfficeMetrics m;
    m.version = TOTEM_VERSION;
    BoardQuery all;
    // No rows are wanted, only the counts that come with the answer.
    all.limit = 0;
    m.stations = fleet_.Query(all, SystemNow()).counts;
    m.alerts = fleet_.Alerts();
    if (auto pending = store_->CountProposals(ProposalState::Pending))
        m.proposalsPending = *pending;
    if (webhook_) m.webhook = webhook_->Counts();
    return MetricsText(m);
}

}  // namespace totem::office
