/*
 * Builds the station service from its settings, runs it and takes it down. Open works through
 * steps that each rely on the earlier ones: token, state folder, journal and station, HTTP server,
 * then broker front end; the first error ends it. Start launches the threads and announces
 * readiness. From then on, changes of a display or of the broker link queue a status report on the
 * API pool, with mutex_ guarding the flags and the last text sent. Stop does its work once,
 * whether WaitAndStop or the destructor calls it, and also copes with an object that Open left
 * half built.
 */
#include "agent/agent_runtime.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>

#include "agent/competitors_json.h"
#include "agent/declaration_watch.h"
#include "agent/http_api.h"
#include "agent/mqtt_link_view.h"
#include "agent/report_child.h"
#include "agent/web/web_routes.h"
#include "cli/system_text.h"
#include "http/answer.h"
#include "http/router.h"
#include "http/server.h"
#include "http/task_pool.h"
#include "link/port_names.h"
#include "platform/log.h"
#include "platform/ready_file.h"
#include "platform/secret_file.h"
#include "platform/service_notify.h"
#include "platform/state_dir.h"
#include "platform/thread_name.h"
#include "station/station.h"
#include "totem_version.h"

namespace totem::agent {

namespace {

// The handlers that read the journal or a worker's state. Two: one answer
// may wait behind a disk write while the other goes on; more would only
// wait for the same journal.
constexpr std::size_t kApiThreads = 2;

// For settings that have to change before another try can succeed. Unavailable, below, is for a
// resource that could not be had, such as the state folder or the listening address.
RuntimeError Refused(std::string message) {
    return {http::RuntimeCode::Refused, std::move(message), {}};
}
RuntimeError Unavailable(std::string message) {
    return {http::RuntimeCode::Unavailable, std::move(message), {}};
}

// One line for the service manager: each display and where it stands.
std::string StatusText(const std::vector<station::DisplayView>& displays) {
    std::string out;
    for (const station::DisplayView& d : displays) {
        std::string state = d.shown ? "à jour" : "rien d'affiché";
        // An open set takes precedence over what is shown: a display with prices up and a new set
        // queued reads "envoi en attente". A failed set is reported as a failure only when there
        // is a last exchange to quote.
        if (!d.open.empty()) {
            const bool failed = std::any_of(
                d.open.begin(), d.open.end(),
                [](const journal::PriceSet& s) { return s.state == wire::SetState::Failed; });
            state = failed && d.last ? "en échec (" + d.last->message + ")" : "envoi en attente";
        }
        out += (out.empty() ? "" : " ; ") + d.id + " : " + state;
    }
    return out;
}

// What /healthz says while the journal cannot be written.
std::optional<std::string> JournalProblem(const station::Station& station) {
    // Nothing returned means the journal is writable; Metrics relies on that as well.
    const journal::JournalHealth h = station.JournalState();
    if (h.writable) return std::nullopt;
    return "journal : " + h.reason;
}

}  // namespace

// Only copies the settings; the work that can fail is in Open, which can return an error. config_
// is const, so the threads read it without a lock.
AgentRuntime::AgentRuntime(const AgentConfig& config) : config_(config) {}

tl::expected<std::unique_ptr<AgentRuntime>, RuntimeError> AgentRuntime::Open(
    const AgentConfig& config, RuntimeOptions options) {
    // The constructor is private, so make_unique cannot reach it. On any early return below, the
    // destructor runs Stop on whatever has been built.
    std::unique_ptr<AgentRuntime> rt(new AgentRuntime(config));
    rt->options_ = std::move(options);
    // The address must already have been checked: the result is dereferenced without a test.
    const ListenAddress listen = *ParseListen(config.listen);
    // Before the folder, the journal or the socket is touched, so a refused token leaves nothing
    // behind.
    if (auto r = rt->TakeToken(listen); !r) return tl::unexpected(r.error());
    if (!config.mqtt.url.empty() && !rt->options_.mqtt)
        return tl::unexpected(Refused("ce totem-agent est construit sans MQTT"));
    // The first error skips the remaining steps. Their order matters: Listen hands the station,
    // the journal and the declaration watch to the routes, and JoinFleet needs the station.
    if (auto r = StateDirOf(config)
                     .and_then([&](const std::string& dir) { return rt->OpenStation(dir); })
                     .and_then([&] { return rt->Listen(listen); })
                     .and_then([&] { return rt->JoinFleet(); });
        !r)
        return tl::unexpected(r.error());
    rt->startTime_ =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return rt;
}

// A configured token file is read even for a local address, and a failure to read it is final.
// token_ stays empty only when no file is named and the host needs none; GuardRequest then checks
// Host and Origin instead of a token.
tl::expected<void, RuntimeError> AgentRuntime::TakeToken(const ListenAddress& listen) {
    if (!config_.tokenFile.empty()) {
        auto token = platform::ReadTokenFile(config_.tokenFile);
        if (!token) return tl::unexpected(Refused(platform::Said(token.error())));
        token_ = *token;
    } else if (!IsTokenFree(listen.host)) {
        return tl::unexpected(Refused("l'adresse " + listen.host +
                                      " n'est pas 127.0.0.1 : donnez un jeton d'accès "
                                      "(--token-file, mode 0600)"));
    }
    return {};
}

// The configured folder comes first, then the system's; having neither is a settings error. A
// folder that already exists is not an error for create_directories, and the error_code form
// reports failures without throwing.
tl::expected<std::string, RuntimeError> AgentRuntime::StateDirOf(const AgentConfig& config) {
    std::string stateDir = platform::NativePath(config.stateDir);
    if (stateDir.empty()) stateDir = platform::SystemStateDir();
    if (stateDir.empty())
        return tl::unexpected(Refused("pas de dossier d'état : donnez --state-dir"));
    std::error_code ec;
    std::filesystem::create_directories(platform::PathOfUtf8(stateDir), ec);
    if (ec) {
        return tl::unexpected(Unavailable(stateDir + " : dossier d'état impossible à créer" +
                                          cli::SystemError(ec.value())));
    }
    return stateDir;
}

tl::expected<void, RuntimeError> AgentRuntime::OpenStation(const std::string& stateDir) {
    // The port names are resolved here, once: the workers read no environment.
    std::vector<station::StationDisplay> displays;
    for (const DisplayConfig& d : config_.displays) {
        PortPath device = ResolvePortName(d.port);
        // A display with no device cannot be updated: a warning, with why.
        platform::Log(
            device.device.empty() ? platform::LogLevel::Warning : platform::LogLevel::Info,
            "afficheur " + d.id + " sur " + PortWords(d.port, device));
        // The price pattern must compile by this point, as the result is dereferenced directly.
        // The pattern's text is kept beside the compiled form, and the port's name beside the
        // resolved device.
        displays.push_back({d.id, d.port, std::move(device),
                            *station::PricePattern::Compile(d.pricePattern), d.pricePattern});
    }
    journalPath_ = platform::PathIn(stateDir, journal::kJournalFile);
    journal::JournalOptions journalOptions;
    journalOptions.keepDays = config_.journalKeepDays;
    auto journal =
        journal::Journal::Open(journalPath_, journal::Journal::Mode::Write, journalOptions);
    if (!journal)
        return tl::unexpected(platform::As(http::RuntimeCode::Unavailable, journal.error()));
    // The journal and the clock must exist before the station, which is handed both.
    journal_ = std::move(*journal);
    clock_ = std::make_unique<station::SystemClock>();
    station_ = std::make_unique<station::Station>(std::move(displays), *journal_, *clock_,
                                                  std::chrono::minutes(config_.refreshMinutes));
    station_->Guard(config_.guard);
    // On the thread of the change, before its worker goes on: each exchange
    // is seen once. Listeners run in the order they came, and this one comes
    // before the API's waits: a client told its set is done finds it counted.
    station_->AddListener([this](const station::Change& c) {
        // Display may return nothing, in which case no duration is recorded.
        if (auto v = station_->Display(c.display)) durations_.Saw(*v);
    });
    if (config_.declaration) {
        // The declared prices against the signs; `stateDir` keeps the downloaded feed.
        std::vector<std::string> ids;
        for (const DisplayConfig& d : config_.displays) ids.push_back(d.id);
        declaration_ = std::make_unique<DeclarationWatch>(*config_.declaration, stateDir,
                                                          std::move(ids), *journal_, *clock_);
        station_->AddListener(
            [watch = declaration_.get()](const station::Change&) { watch->SignChanged(); });
        // The guard compares a new price with the competitors' median, the
        // same for every display of the station.
        station_->UseLocalMedians([watch = declaration_.get()](const std::string&) {
            wire::LocalMedians out{};
            const auto medians = declaration::MediansOf(watch->View().market);
            for (std::size_t p = 0; p < medians.size(); ++p) {
                // The factor of 1000 takes thousandths to millionths: a median of 1859.5 becomes
                // 1859500. Rounding keeps a floating-point result just under a whole number from
                // losing a unit. A product without a median keeps its default entry.
                if (medians[p]) out[p] = std::llround(*medians[p] * 1000);  // to millionths
            }
            return out;
        });
    }
    return {};
}

tl::expected<void, RuntimeError> AgentRuntime::Listen(const ListenAddress& listen) {
    // Created before the router, which posts its tasks here through a plain pointer. Members are
    // destroyed in reverse order, so the pool outlives both router and server.
    pool_ = std::make_unique<http::TaskPool>(kApiThreads, [] { platform::SetThreadName("api"); });
    http::TaskPool* pool = pool_.get();
    router_ = std::make_unique<http::Router>(
        ApiAnswers(), [pool](std::function<void()> task) { pool->Post(std::move(task)); });
    // What may change is passed as a function and read at each request. Link has to be one,
    // because mqtt_ is only set later, in JoinFleet. Declared() is called right here, so the watch
    // must already exist or the routes would get an empty reader.
    AddApiRoutes(
        *router_, *station_, *pool_,
        {token_, [this] { return JournalProblem(*station_); }, [this] { return Metrics(); },
         ChildReportSource({ReportProgram(), journalPath_, {},
                            [this] {
                                return std::chrono::floor<std::chrono::seconds>(clock_->WallNow());
                            }}),
         [this] { return Link(); }, config_.stationName, Declared(),
         [this] { return journal_->MarketHistory(clock_->WallNow() - kMarketDays); }});
    web::AddWebRoutes(*router_);

    http::Limits limits;
    limits.bodyBytes = kMaxBody;
    http::Router* router = router_.get();
    // The address is taken here but served only from Start, so a port already in use is reported
    // by Open before any worker runs. The handler holds a plain pointer to the router, which is
    // destroyed after the server.
    auto server = http::Server::Listen(
        listen.host, listen.port, limits,
        [router](http::Request req, http::Reply reply) { router->Handle(std::move(req), reply); },
        [](int status) { return http::ServerErrorAnswer(status, kMaxBody); });
    if (!server)
        return tl::unexpected(Unavailable(http::ListenFailure(config_.listen, server.error())));
    server_ = std::move(*server);
    return {};
}

tl::expected<void, RuntimeError> AgentRuntime::JoinFleet() {
    // The maker is called even without a broker address, and it may succeed with a null pointer.
    // That is why mqtt_ is tested again before each use.
    if (options_.mqtt) {
        auto mqtt = options_.mqtt(*station_, Declared(), config_);
        if (!mqtt) return tl::unexpected(Refused(platform::Said(mqtt.error())));
        mqtt_ = std::move(*mqtt);
        if (mqtt_) mqtt_->OnLinkChange([this] { StatusChanged(); });
        // The reports carry the station's place among its competitors.
        if (mqtt_ && declaration_)
            declaration_->OnMarketChange([front = mqtt_.get()] { front->MarketChanged(); });
    }
    station_->AddListener([this](const station::Change&) { StatusChanged(); });
    return {};
}

// Merges bursts: while a report is queued, further changes add nothing, so ten changes in a row
// cost one task. Changes before started_ are dropped because Start sends a report itself. Post has
// to queue the task, not run it in place, since ReportStatus locks the same mutex.
void AgentRuntime::StatusChanged() {
    std::lock_guard lock(mutex_);
    if (statusDue_ || !started_) return;
    statusDue_ = true;
    pool_->Post([this] { ReportStatus(); });
}

std::optional<fleet::MqttLink> AgentRuntime::Link() const {
    if (!mqtt_) return std::nullopt;
    return mqtt_->Link();
}

// An empty function, not one that returns nothing, tells the receivers that no watch is
// configured.
declaration::ViewReader AgentRuntime::Declared() const {
    if (!declaration_) return {};
    return [watch = declaration_.get()] { return std::optional(watch->View()); };
}

std::string AgentRuntime::Status() const {
    std::string status = StatusText(station_->Displays());
    const std::string link = MqttLinkStatus(Link());
    if (!link.empty()) status += (status.empty() ? "" : " ; ") + link;
    return status;
}

// Covers a failed Open and a caller that never waited. Without the join in Stop, destroying a
// running std::thread would end the process.
AgentRuntime::~AgentRuntime() { Stop(); }

int AgentRuntime::Port() const { return server_->Port(); }

void AgentRuntime::Start() {
    station_->Start();
    if (declaration_) declaration_->Start();
    // Run occupies this thread until Stop calls server_->Stop, after which the thread can be
    // joined.
    serving_ = std::thread([this] {
        platform::SetThreadName("http");
        server_->Run();
    });
    if (mqtt_) mqtt_->Start();
    const std::string url =
        "http://" + ParseListen(config_.listen)->host + ":" + std::to_string(Port()) + "/";
    platform::LogLine("journal " + journalPath_);
    platform::LogLine("à l'écoute sur " + url);
    if (!options_.readyFile.empty()) platform::WriteReadyFile(options_.readyFile, url);
    const std::string status = Status();
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        // Recorded so that the ReportStatus call at the end sends nothing unless the text has
        // changed since.
        lastStatus_ = status;
    }
    platform::NotifyServiceManager("READY=1\nSTATUS=" + status);
    // A change between the text above and started_ was not reported.
    ReportStatus();
}

void AgentRuntime::ReportStatus() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the status is read. A change during the reading then queues another
        // report; clearing it afterwards would lose that change.
        statusDue_ = false;
    }
    // Built without holding mutex_, so no lock is held while the station and the front end are
    // questioned.
    const std::string status = Status();
    std::lock_guard lock(mutex_);
    // Stop sets stopped_ under this lock and the message is sent while holding it, so no STATUS
    // line can follow STOPPING=1.
    if (status == lastStatus_ || stopped_) return;
    lastStatus_ = status;
    platform::NotifyServiceManager("STATUS=" + status);
}

void AgentRuntime::RequestStop(const std::string& why) {
    stopRequest_.Ask([&] { platform::LogLine("arrêt : " + why); });
}

void AgentRuntime::WaitAndStop() {
    stopRequest_.Wait();
    Stop();
}

// The lock covers only the flags. Holding it during the shutdown could deadlock, since a worker
// that is finishing may call StatusChanged, which needs it. A second caller returns at once, even
// if the first is still stopping things. Members are tested for null because Open may have failed
// before creating them.
void AgentRuntime::Stop() {
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        started = started_;
    }
    if (started) platform::NotifyServiceManager("STOPPING=1");
    if (mqtt_) mqtt_->Stop();
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    // Answers under way are dropped with their connections; ?wait=s too.
    if (pool_) pool_->Stop();
    if (station_) station_->Stop();  // the exchange under way ends: EOT, port released
    if (declaration_) declaration_->Stop();
    // Only after a completed Start, so a run that failed earlier does not delete a ready file it
    // never wrote.
    if (!options_.readyFile.empty() && started) platform::RemoveReadyFile(options_.readyFile);
}

// Each part is read separately, so the figures are not one consistent snapshot. server_ is used
// untested: requests arrive through it, so it exists by then.
std::string AgentRuntime::Metrics() {
    MetricsInput in;
    in.version = TOTEM_VERSION;
    in.displays = station_->Displays();
    in.durations = durations_.Snapshot();
    in.journalWritable = !JournalProblem(*station_);
    in.journalChainIntact = station_->JournalChain().intact;
    if (declaration_) in.declaration = declaration_->View();
    in.mqtt = Link();
    const http::ServerStats http = server_->Stats();
    in.httpConnections = http.open;
    in.httpRefused = http.refused;
    in.startTimeSeconds = startTime_;
    in.process = platform::ReadProcessStats();
    return RenderMetrics(in);
}

}  // namespace totem::agent
