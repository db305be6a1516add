#pragma once
// The station service as one thing: the journal, the station and its
// workers, the HTTP server and the MQTT binding, started in that order and
// stopped in the reverse order. A main (signals on Linux, the service
// handler on Windows) only opens it, starts it and asks it to stop.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tl/expected.hpp>

#include "agent/config.h"
#include "agent/front_end.h"
#include "agent/metrics.h"
#include "http/error.h"
#include "platform/stop_request.h"

namespace totem::http {
class Router;
class Server;
class TaskPool;
}  // namespace totem::http

namespace totem::journal {
class Journal;
}  // namespace totem::journal

namespace totem::station {
class Station;
class SystemClock;
}  // namespace totem::station

namespace totem::agent {

class DeclarationWatch;

using RuntimeError = http::RuntimeError;

using FrontEndMaker = std::function<Result<std::unique_ptr<FrontEnd>>(
    station::Station&, declaration::ViewReader, const AgentConfig&)>;

struct RuntimeOptions {
    std::string readyFile;  // the address, once ready; empty: none
    FrontEndMaker mqtt;     // empty: no broker
};

class AgentRuntime {
public:
    // Checks what can be checked before anything runs: the token, the state
    // folder, the journal, the listening address, the broker's settings.
    static tl::expected<std::unique_ptr<AgentRuntime>, RuntimeError> Open(const AgentConfig& config,
                                                                          RuntimeOptions options);
    ~AgentRuntime();
    AgentRuntime(const AgentRuntime&) = delete;
    AgentRuntime& operator=(const AgentRuntime&) = delete;

    // Starts the workers, serves HTTP, joins the broker; then says it is
    // ready (the ready file, the service manager).
    void Start();
    // From any thread, any number of times; `why` is logged once.
    void RequestStop(const std::string& why);
    // Waits for RequestStop, then stops everything, the last started first.
    void WaitAndStop();

    int Port() const;

private:
    explicit AgentRuntime(const AgentConfig& config);
    // Open's steps, in order.
    tl::expected<void, RuntimeError> TakeToken(const ListenAddress& listen);
    static tl::expected<std::string, RuntimeError> StateDirOf(const AgentConfig& config);
    tl::expected<void, RuntimeError> OpenStation(const std::string& stateDir);
    tl::expected<void, RuntimeError> Listen(const ListenAddress& listen);
    // The broker's front end, and what the runtime follows of the station.
    tl::expected<void, RuntimeError> JoinFleet();
    void Stop();
    void ReportStatus();
    // The service manager's status is due again (a display, the broker).
    void StatusChanged();
    std::string Status() const;
    std::optional<fleet::MqttLink> Link() const;
    // The watch's view; empty when the declared prices are not checked.
    declaration::ViewReader Declared() const;
    std::string Metrics();

    const AgentConfig config_;
    RuntimeOptions options_;
    std::string token_;
    std::string journalPath_;
    double startTime_ = 0;

    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<station::SystemClock> clock_;
    // Outlives the station, whose listener tells it of each sign's change.
    std::unique_ptr<DeclarationWatch> declaration_;
    std::unique_ptr<station::Station> station_;
    ExchangeDurations durations_;
    std::unique_ptr<http::TaskPool> pool_;
    std::unique_ptr<http::Router> router_;
    std::unique_ptr<http::Server> server_;
    std::thread serving_;
    std::unique_ptr<FrontEnd> mqtt_;

    platform::StopRequest stopRequest_;
    std::mutex mutex_;
    bool started_ = false;
    bool stopped_ = false;
    bool statusDue_ = false;
    std::string lastStatus_;
};

}  // namespace totem::agent
