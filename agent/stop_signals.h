#pragma once
// What asks the agent to stop from outside: SIGTERM, SIGINT and SIGHUP on
// Linux; Ctrl+C or the console closing on Windows (the Windows service's
// handler asks the runtime directly).
#include <string>

namespace totem::agent {

class StopSignals {
public:
    // Before any thread starts: on Linux they inherit the mask set here, so
    // that only Wait() sees the signals.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until a stop is asked for; says which, in French.
    std::string Wait();
};

}  // namespace totem::agent
