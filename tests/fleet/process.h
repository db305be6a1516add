#pragma once
// Programs the fleet tests start and stop themselves: the broker, agents,
// totem-fleet. Loopback only; every child is stopped by its owner.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/ports_home.h"

namespace totem::testing {

// A port nobody listens on now (bound, read and released).
int FreeLoopbackPort();
// A loopback port held bound without listening as long as it lives: a
// connection to it is refused, and no other test can take it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
bool Listening(int port);

// Polls `done` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A child process with stdout and stderr in one file.
class Child {
public:
    Child() = default;
    // `errFile` empty: stderr goes to `logFile` too.
    Child(const std::vector<std::string>& argv, const std::string& logFile,
          const std::vector<std::string>& env = {}, const std::string& errFile = {});
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    pid_t Pid() const { return pid_; }
    bool Running();
    void Kill(int signal);
    // Sends `signal` and waits; returns the exit status as waitpid gives it.
    int Stop(int signal = 15);
    // Waits for the child to end by itself; -1 on time-out (then killed).
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// One HTTP/1.1 request to 127.0.0.1:port, the connection closed after it:
// the whole response (status line, headers, body), empty when none came.
std::string HttpRequest(int port, const std::string& method, const std::string& path,
                        const std::string& jsonBody);

// Runs a command to the end: its exit code (-1 when it did not exit), what it
// wrote on stdout and stderr.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::string* errors = nullptr, const std::vector<std::string>& env = {});

std::string ReadFile(const std::string& path);

// The line of a printed table that starts with `first`, its runs of blanks
// folded into one; "(absent)" when there is none.
std::string TableRow(const std::string& table, const std::string& first);
void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0600);

}  // namespace totem::testing
