/*
 * Waits without limit by calling WaitFor in one-hour turns until one gives a reason.
 */
#include "agent/stop_signals.h"

namespace totem::agent {

std::string StopSignals::Wait() {
    for (;;) {
        if (auto why = WaitFor(std::chrono::hours(1))) return *why;
    }
}

}  // namespace totem::agent
