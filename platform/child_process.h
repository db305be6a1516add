#pragma once
// A program run as a child of this process, with no shell: its arguments as
// they are, its standard output and error read back whole, stopped (killed,
// then reaped) past its time or when the caller says so. A long job runs
// there so that what it needs (libraries, memory) never stays in a service.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace totem::platform {

enum class ChildCode {
    NotStarted,  // the program could not be run (missing, not executable)
    TimedOut,    // killed past its time
    Stopped,     // killed because the caller asked
    Unreadable,  // its output could not be read (killed)
};
using ChildError = Error<ChildCode>;

struct ChildOptions {
    std::chrono::milliseconds timeLimit{std::chrono::minutes(2)};
    // Asked every few tens of milliseconds while the child runs: true kills it.
    std::function<bool()> stop;
    // Past it, what it writes more is read and thrown away.
    std::size_t outputBytes = 1 << 20;
};

struct ChildEnd {
    int exitCode = 0;  // -1: ended by a signal
    std::string out;   // its standard output
    std::string err;   // its standard error
};

// Runs `program` (a path, not looked up in PATH) with `args`, its standard
// input empty; returns once it has ended and every byte is read.
tl::expected<ChildEnd, ChildError> RunChild(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const ChildOptions& options);

// The folder of this process's own executable ("" when the system does not say).
std::string OwnProgramFolder();

}  // namespace totem::platform
