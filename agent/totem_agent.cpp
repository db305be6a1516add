// totem-agent: the station's service. Reads its settings, opens the runtime
// (journal, station, HTTP server, broker) and runs it until SIGTERM, SIGINT
// or SIGHUP (the terminal it was started from closing).
#include <cstdio>

#include "agent/agent_options.h"
#include "agent/agent_runtime.h"
#include "agent/service.h"
#include "cli/tool_start.h"
#include "platform/lean_heap.h"
#include "platform/log.h"
#include "platform/state_dir.h"
#include "platform/stop_signals.h"

namespace {

using namespace totem;
using namespace totem::agent;

constexpr const char* kProgram = "totem-agent";
constexpr int kStopped = 0;
// Returned when the runtime is unavailable, a service action fails or the output is lost; kRefused
// is for a command line or settings that cannot be accepted.
constexpr int kUnavailable = 1;
constexpr int kRefused = 2;

// Under the Windows service control manager: the same runtime, started
// and stopped by the manager.
int RunService(const AgentOptions& options) {
    // Opened before the runtime, so that a failed start, which has no console to write to, leaves
    // its reason in this log.
    OpenServiceLog(options.config.stateDir.empty() ? platform::SystemStateDir()
                                                   : options.config.stateDir);
    // The body's functions share this pointer by reference. It stays null until start() succeeds;
    // the other two use it unchecked, which holds because the service handler passes a stop on
    // only once running, and ServiceMain waits only after a successful start.
    std::unique_ptr<AgentRuntime> runtime;
    const ServiceBody body{
        [&]() -> Result<void> {
            auto opened = AgentRuntime::Open(options.config, {options.readyFile, MakeMqttFrontEnd});
            if (!opened) {
                platform::LogError(platform::Said(opened.error()));
                // Only Unavailable keeps its meaning; every other opening error becomes Refused.
                return tl::unexpected(platform::As(
                    opened.error().code == http::RuntimeCode::Unavailable ? Code::Unavailable
                                                                          : Code::Refused,
                    opened.error()));
            }
            runtime = std::move(*opened);
            runtime->Start();
            return {};
        },
        [&](const std::string& why) { runtime->RequestStop(why); },
        [&] { runtime->WaitAndStop(); },
    };
    bool underManager = false;
    const int status = RunAsService(body, &underManager);
    // Reached when --service is typed in a console, and on Linux, where RunAsService reports no
    // manager at once.
    if (!underManager) {
        std::fprintf(stderr, "%s : --service : lancé hors du gestionnaire de services\n", kProgram);
        return kRefused;
    }
    // The dispatcher returns 0 even after a failed start, so the null pointer is what tells that
    // the runtime never opened.
    return runtime ? status : kUnavailable;
}

}  // namespace

int main(int argc, char** argv) {
    platform::KeepHeapLean();
    cli::StartTool();
    const auto options = ReadAgentOptions(cli::ToolArguments(argc, argv));
    if (!options) {
        std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram,
                     platform::Said(options.error()).c_str(), kProgram);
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

    if (options->service == ServiceAction::Install ||
        options->service == ServiceAction::Uninstall) {
        // Without a configuration path, the service is registered with agent.toml in the system's
        // state folder, written into its command line.
        const auto done =
            options->service == ServiceAction::Uninstall
                ? UninstallService()
                : InstallService(OwnProgramPath(), options->configPath.empty()
                                                       ? platform::SystemStatePath("agent.toml")
                                                       : options->configPath);
        if (!done) {
            std::fprintf(stderr, "%s : %s\n", kProgram, platform::Said(done.error()).c_str());
            return kUnavailable;
        }
        std::printf("%s\n", done->c_str());
        return cli::FinishOutput(kProgram) ? kStopped : kUnavailable;
    }
    if (options->service == ServiceAction::Run) return RunService(*options);

    // Before the runtime starts any thread.
    platform::StopSignals signals;
    // The runtime works on its own threads once started, while this one blocks in Wait(). The
    // reason it returns goes to RequestStop, and WaitAndStop then ends the runtime before the
    // process exits.
    auto runtime = AgentRuntime::Open(options->config, {options->readyFile, MakeMqttFrontEnd});
    if (!runtime) {
        // An unavailable resource goes to the log with code 1; other errors are answered on stderr
        // with code 2, like a bad command line.
        if (runtime.error().code == http::RuntimeCode::Unavailable) {
            platform::LogError(platform::Said(runtime.error()));
            return kUnavailable;
        }
        std::fprintf(stderr, "%s : %s\n", kProgram, platform::Said(runtime.error()).c_str());
        return kRefused;
    }
    (*runtime)->Start();
    (*runtime)->RequestStop(signals.Wait());
    (*runtime)->WaitAndStop();
    return kStopped;
}
