// totem-agent: the station's service. Reads its settings, opens the journal,
// starts one worker per display and the HTTP server, and runs until SIGTERM,
// SIGINT or SIGHUP (the terminal it was started from closing).
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "agent/agent_options.h"
#include "agent/http_api.h"
#include "agent/log.h"
#include "agent/station.h"
#include "agent/web/web_routes.h"
#include "cli/tool_start.h"
#ifdef TOTEM_AGENT_MQTT
#include "fleet/station_binding.h"
#endif
#include "link/port_names.h"

namespace {

using namespace totem;
using namespace totem::agent;

constexpr const char* kProgram = "totem-agent";
constexpr int kStopped = 0;
constexpr int kUnavailable = 1;
constexpr int kRefused = 2;

int Refuse(const std::string& why) {
    std::fprintf(stderr, "%s : %s\n", kProgram, why.c_str());
    return kRefused;
}

int Unavailable(const std::string& why) {
    LogLine(why);
    return kUnavailable;
}

}  // namespace

int main(int argc, char** argv) {
    cli::StartTool();
    std::string error;
    const auto options = ReadAgentOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram, error.c_str(),
                     kProgram);
        return kRefused;
    }
    if (options->help) {
        std::fputs(kAgentUsage, stdout);
        return cli::FinishOutput(kProgram) ? kStopped : kUnavailable;
    }
    if (options->version) {
        cli::PrintVersion(kProgram);
        return cli::FinishOutput(kProgram) ? kStopped : kUnavailable;
    }
    const AgentConfig& config = options->config;

    const ListenAddress listen = *ParseListen(config.listen);
    std::string token;
    if (!config.tokenFile.empty()) {
        error = ReadTokenFile(config.tokenFile, &token);
        if (!error.empty()) return Refuse(error);
    } else if (!IsTokenFree(listen.host)) {
        return Refuse("l'adresse " + listen.host +
                      " n'est pas 127.0.0.1 : donnez un jeton d'accès (--token-file, mode 0600)");
    }

    std::string stateDir = config.stateDir;
    if (stateDir.empty()) {
        stateDir = DefaultStateDir(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"),
                                   std::getenv("HOME"));
    }
    if (stateDir.empty()) return Refuse("pas de dossier d'état : donnez --state-dir");
    std::error_code ec;
    std::filesystem::create_directories(stateDir, ec);
    if (ec) return Unavailable(stateDir + " : " + ec.message());

    // The port names are resolved here, once: the workers read no environment.
    std::vector<StationDisplay> displays;
    for (const DisplayConfig& d : config.displays) {
        PortPath device = ResolvePortName(d.port);
        LogLine("afficheur " + d.id + " sur " + d.port + " (" +
                (device.device.empty() ? "aucun périphérique : " + device.error.osMessage
                                       : device.device) +
                ")");
        displays.push_back({d.id, d.port, std::move(device), *PricePattern::Compile(d.pricePattern),
                            d.pricePattern});
    }

    const std::string journalPath = stateDir + "/" + kJournalFile;
    auto journal = Journal::Open(journalPath, &error);
    if (!journal) return Unavailable(error);

    // The signals are taken by this thread alone, with sigwait; every thread
    // started from here on inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SystemClock clock;
    Station station(std::move(displays), *journal, clock,
                    static_cast<std::int64_t>(config.refreshMinutes) * 60'000);
    httplib::Server server;
    // httplib writes an answer's head and its body apart: with Nagle's
    // algorithm the body then waits for the client's delayed ACK of the head,
    // some 40 ms, on every answer of a kept-alive connection (a browser's).
    server.set_tcp_nodelay(true);
    AddApiRoutes(server, station, token);
    web::AddWebRoutes(server);
    // The fleet's broker, when one is named: head office's sets come in, the
    // displays' states go out; without it the station works alone.
#ifdef TOTEM_AGENT_MQTT
    std::unique_ptr<fleet::StationBinding> mqtt;
    if (!config.mqtt.url.empty()) {
        mqtt = fleet::StationBinding::Create(station, *journal, config.mqtt, config.mqtt.station,
                                             error);
        if (!mqtt) return Refuse("mqtt : " + error);
    }
#else
    if (!config.mqtt.url.empty()) return Refuse("ce totem-agent est construit sans MQTT");
#endif

    // SO_REUSEADDR alone: httplib's default also sets SO_REUSEPORT, which
    // would let a second agent share the port and take half the requests.
    int listenFd = -1;
    server.set_socket_options([&listenFd](int fd) {
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenFd = fd;
    });
    int port = listen.port;
    if (port == 0) {
        port = server.bind_to_any_port(listen.host);
        if (port < 0) port = 0;
    } else if (!server.bind_to_port(listen.host, port)) {
        port = 0;
    }
    if (port == 0) return Unavailable("impossible d'écouter sur " + config.listen);
    // httplib listens with a queue of 5: a burst of clients (a page opened
    // on several phones, a monitoring probe) would see connections dropped
    // and retried a second later. Linux takes a second listen() as a new
    // queue length.
    if (listenFd >= 0) ::listen(listenFd, SOMAXCONN);
    station.Start();
    LogLine("journal " + journalPath);
    LogLine("à l'écoute sur http://" + listen.host + ":" + std::to_string(port) + "/");
    std::atomic<bool> httpEnded{false};
    std::thread http([&server, &httpEnded] {
        server.listen_after_bind();
        httpEnded = true;
    });
    pthread_setname_np(http.native_handle(), "http");
#ifdef TOTEM_AGENT_MQTT
    if (mqtt) mqtt->Start();
#endif

    int sig = 0;
    sigwait(&stops, &sig);
    LogLine(std::string("arrêt (") + strsignal(sig) + ")");
    // stop() reaches only a server already in its accept loop: a signal that
    // comes first would leave the thread listening for ever.
    while (!server.is_running() && !httpEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    http.join();
    station.Stop();
#ifdef TOTEM_AGENT_MQTT
    if (mqtt) mqtt->Stop();  // after the station: its last state is reported
#endif
    return kStopped;
}
