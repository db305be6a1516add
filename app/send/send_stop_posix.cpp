#include <signal.h>

#include <initializer_list>

#include "send_stop.h"

namespace totem {

namespace {

volatile sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int sig) { g_stopSignal = sig; }

}  // namespace

void CatchStopRequests() {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &stop, nullptr);
    // A reader that went away (`| head`) is seen as a failed write, not a death.
    signal(SIGPIPE, SIG_IGN);
}

int StopRequest() { return g_stopSignal; }

}  // namespace totem
