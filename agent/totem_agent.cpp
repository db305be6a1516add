// totem-agent: the station's service. Reads its settings, opens the runtime
// (journal, station, HTTP server, broker) and runs it until SIGTERM, SIGINT
// or SIGHUP (the terminal it was started from closing).
#include <cstdio>

#include "agent/agent_options.h"
#include "agent/agent_runtime.h"
#include "agent/log.h"
#include "agent/stop_signals.h"
#include "cli/tool_start.h"

namespace {

using namespace totem;
using namespace totem::agent;

constexpr const char* kProgram = "totem-agent";
constexpr int kStopped = 0;
constexpr int kUnavailable = 1;
constexpr int kRefused = 2;

}  // namespace

int main(int argc, char** argv) {
    cli::StartTool();
    const auto options = ReadAgentOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram, options.error().c_str(),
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

    // Before the runtime starts any thread.
    StopSignals signals;
    auto runtime = AgentRuntime::Open(options->config, {options->readyFile, MakeMqttFrontEnd});
    if (!runtime) {
        if (runtime.error().kind == RuntimeError::Unavailable) {
            LogError(runtime.error().message);
            return kUnavailable;
        }
        std::fprintf(stderr, "%s : %s\n", kProgram, runtime.error().message.c_str());
        return kRefused;
    }
    (*runtime)->Start();
    (*runtime)->RequestStop(signals.Wait());
    (*runtime)->WaitAndStop();
    return kStopped;
}
