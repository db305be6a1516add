/*
 * Blocks the stop signals and hands them to one thread, which waits for them in short turns and
 * passes each signal's number to the callback until the destructor ends it.
 */
#include <signal.h>
#include <time.h>

#include "office/stop_signal.h"

namespace totem::office {
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> onStop) : onStop_(std::move(onStop)) {
    const sigset_t set = StopSet();
    // Must precede the thread's creation, because a new thread inherits this mask. An unblocked
    // signal would take its default action instead of waiting for sigtimedwait.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this, set] {
        // A short wait, so that the destructor is never kept waiting long.
        const timespec tick{0, 200'000'000};
        while (!done_) {
            const int signal = sigtimedwait(&set, nullptr, &tick);
            if (signal > 0 && onStop_) onStop_(signal);
        }
    });
}

StopSignals::~StopSignals() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace totem::office
