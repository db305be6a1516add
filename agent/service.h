#pragma once
// The station service as the system's service manager runs it. On Windows:
// the service TotemAgent under the service control manager, installed and
// removed by totem-agent itself (service_win32.cpp). On Linux systemd runs
// the program as it is, and these only say so (service_posix.cpp).
#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "agent/error.h"

namespace totem::agent {

// What the service runs, in the runtime's own steps.
struct ServiceBody {
    // Opens and starts everything; returns once the agent serves (the
    // journal open, the HTTP port listening), or with the reason.
    std::function<Result<void>()> start;
    // From the manager's thread: asks the runtime to stop, returns at once.
    std::function<void(const std::string& why)> requestStop;
    // Waits for the stop, then stops everything.
    std::function<void()> waitAndStop;
};

// Runs `body` as the service until it is stopped: the manager hears
// START_PENDING, RUNNING once start() has returned, STOP_PENDING and
// STOPPED. Returns the process's exit code; false in *underManager when this
// process was not started by the manager (nothing was run then).
int RunAsService(const ServiceBody& body, bool* underManager);

// Registers the service for the program at `programPath` (its settings in
// `configPath`), with its state folder, its event source and its recovery;
// a second install updates the first. A French report of what was done, or why not.
Result<std::string> InstallService(const std::string& programPath, const std::string& configPath);

// Stops the service if it runs, then removes it and its event source; the
// state folder (the journal, the station's proof) stays.
Result<std::string> UninstallService();

// The service's log, which no console shows: every line also to
// logs\totem-agent.log in `stateDir` (1 MB, then rotated, five kept), the
// errors and warnings also to the Windows Event Log. Nothing on Linux, where
// the service manager keeps stderr.
void OpenServiceLog(const std::string& stateDir);

// The program's own path, for InstallService.
std::string OwnProgramPath();

}  // namespace totem::agent
