#include "office/stop_signal.h"

namespace totem::office {

StopSignals::StopSignals(std::function<void(const std::string&)> onStop)
    : onStop_(std::move(onStop)) {
    thread_ = std::thread([this] {
        // A short wait, so that the destructor is never kept waiting long.
        while (!done_) {
            if (const auto why = signals_.WaitFor(std::chrono::milliseconds(200)); why && onStop_)
                onStop_(*why);
        }
    });
}

StopSignals::~StopSignals() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace totem::office
