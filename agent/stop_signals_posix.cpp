#include <pthread.h>
#include <signal.h>

#include "agent/stop_signals.h"

namespace totem::agent {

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

std::string StopSignals::Wait() {
    const sigset_t stops = Stops();
    int sig = 0;
    while (sigwait(&stops, &sig) != 0) {
    }
    switch (sig) {
        case SIGINT: return "interrompu au clavier (SIGINT)";
        case SIGHUP: return "le terminal s'est fermé (SIGHUP)";
        default: return "demandé par le système (SIGTERM)";
    }
}

}  // namespace totem::agent
