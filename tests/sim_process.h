#pragma once
// totem-sim run in the background as a user runs it, its output on pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wait_for.h"

extern char** environ;

namespace totem::testing {

using namespace std::chrono_literals;

inline std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// A totem-sim run in the background, its output on pipes.
class Sim {
public:
    explicit Sim(std::vector<std::string> args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&files, out[1], 1);
        posix_spawn_file_actions_adddup2(&files, err[1], 2);
        args.insert(args.begin(), TOTEM_SIM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TOTEM_SIM, &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Sim() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            Wait(10s);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) ::close(fd);
    }
    void Signal(int sig) const { ::kill(pid_, sig); }
    // The exit status once it has ended within `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        WaitFor(
            [&] {
                int ws = 0;
                if (!status_ && ::waitpid(pid_, &ws, WNOHANG) == pid_)
                    status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
                return status_.has_value();
            },
            timeout);
        return status_;
    }
    // Reads standard output until `text` has come; false if it does not.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (seen_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[512];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            seen_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& Seen() const { return seen_; }
    // Standard error, whole: only once it has ended.
    std::string Errors() { return status_ ? ReadAll(err_) : std::string(); }
    int Output() const { return out_; }
    void CloseOutput() {
        ::close(out_);
        out_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::optional<int> status_;
    std::string seen_;
};

// Calls `feed` (which makes the simulator log) until the pipe `out` that
// nobody reads has stopped filling while fed: its printer is then stuck in a
// write. A pipe is full before its capacity in bytes when writes leave its
// pages part-filled, so it is the stop that tells, not the count.
inline bool FeedUntilOutputStuck(int out, const std::function<void()>& feed,
                                 std::chrono::milliseconds timeout = 20s) {
    const int capacity = ::fcntl(out, F_GETPIPE_SZ);
    const auto end = std::chrono::steady_clock::now() + timeout;
    int last = -1;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        feed();
        int queued = 0;
        if (::ioctl(out, FIONREAD, &queued) != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (queued != last) {
            last = queued;
            since = now;
        } else if (queued >= capacity / 2 && now - since > 300ms) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

}  // namespace totem::testing
