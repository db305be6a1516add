/*
 * Makes an endless wait out of WaitFor, an hour at a time.
 */
#include "platform/stop_signals.h"

namespace totem::platform {

std::string StopSignals::Wait() {
    for (;;) {
        if (auto why = WaitFor(std::chrono::hours(1))) return *why;
    }
}

}  // namespace totem::platform
