// serve: head office's service until SIGTERM, SIGINT or SIGHUP.
#include "agent/log.h"
#include "agent/stop_signals.h"
#include "office/commands.h"
#include "office/office_runtime.h"

namespace totem::office {

int RunServe(const OfficeOptions& o, const OfficeSettings& s) {
    // First: every thread started after this leaves the signals to Wait().
    agent::StopSignals signals;
    auto runtime = OfficeRuntime::Open(s, o.readyFile);
    if (!runtime) {
        agent::LogError(runtime.error().message);
        return runtime.error().kind == OfficeRuntimeError::Refused ? kExitRefused : kExitFailed;
    }
    (*runtime)->Start();
    (*runtime)->RequestStop(signals.Wait());
    (*runtime)->WaitAndStop();
    return kExitOk;
}

}  // namespace totem::office
