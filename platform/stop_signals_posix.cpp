#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "platform/stop_signals.h"

namespace totem::platform {

namespace {

sigset_t Stops() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    return s;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t stops = Stops();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A client gone before its answer is written is an error to handle where
    // the write is, not a reason to die.
    signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> StopSignals::WaitFor(std::chrono::milliseconds timeout) {
    const sigset_t stops = Stops();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((timeout - seconds).count()) * 1'000'000};
    switch (sigtimedwait(&stops, nullptr, &wait)) {
        case -1: return std::nullopt;  // the time is up, or another signal came
        case SIGINT: return "interrompu au clavier (SIGINT)";
        case SIGHUP: return "le terminal s'est fermé (SIGHUP)";
        default: return "demandé par le système (SIGTERM)";
    }
}

}  // namespace totem::platform
