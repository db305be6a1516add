#pragma once
// What asks a service to stop from outside: SIGTERM, SIGINT and SIGHUP on
// Linux; Ctrl+C or the console closing on Windows (the Windows service's
// handler asks the runtime directly).
#include <chrono>
#include <optional>
#include <string>

namespace totem::platform {

class StopSignals {
public:
    // Before any thread starts: on Linux they inherit the mask set here, so
    // that only Wait() sees the signals.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until a stop is asked for; says which, in French.
    std::string Wait();
    // The same for at most `timeout`; nullopt when none came, so that a
    // thread waiting for it can also be ended from inside.
    std::optional<std::string> WaitFor(std::chrono::milliseconds timeout);
};

}  // namespace totem::platform
