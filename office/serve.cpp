// serve: head office's service until SIGTERM, SIGINT or SIGHUP.
#include "office/commands.h"
#include "office/office_runtime.h"
#include "platform/log.h"
#include "platform/stop_signals.h"

namespace totem::office {

int RunServe(const OfficeOptions& o, const OfficeSettings& s) {
    // First: every thread started after this leaves the signals to Wait().
    platform::StopSignals signals;
    auto runtime = OfficeRuntime::Open(s, o.readyFile);
    if (!runtime) {
        platform::LogError(platform::Said(runtime.error()));
        return runtime.error().code == Code::Refused ? kExitRefused : kExitFailed;
    }
    (*runtime)->Start();
    (*runtime)->RequestStop(signals.Wait());
    (*runtime)->WaitAndStop();
    return kExitOk;
}

}  // namespace totem::office
