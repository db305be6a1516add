/*
 * Runs the reference sender as a child and talks to it over two pipes, one line each way per
 * exchange. Start spawns it and waits for its ready line; Exchange then writes a request and
 * parses the answer, both reading through ReadLine, which keeps surplus bytes in pending_ for the
 * next call. Stop closes the pipes and reaps the child. Start does not end a child already
 * running, so Stop comes before a second Start.
 */
#include "reference_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

namespace totem::bench {

namespace {

// An exchange takes at most about a second even with every window run out;
// a child silent for longer than this is stuck.
constexpr int kAnswerTimeoutMs = 5000;
constexpr int kStartTimeoutMs = 10000;

// A pipe may take part of the text, so the loop moves on by what was written. A signal's
// interruption is retried; other errors end it.
bool WriteAll(int fd, const char* text, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, text, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Writes to why on failure alone, and then leaves the object as Stop does, with no child or
// descriptor.
bool ReferenceChild::Start(const std::string& python, const std::string& script,
                           const std::string& device, const std::string& payload,
                           std::string* why) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write end
    // of its own stdin, closing toChild_ would not give it end of file.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string* s : {&python, &script, &device, &payload})
        argv.push_back(const_cast<char*>(s->c_str()));
    argv.push_back(nullptr);
    const int err = ::posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    // The child's ends are closed here too: while the parent held out[1], a dead child would not
    // show as end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Stored before the error check, so that Stop can close them on the failure paths.
    toChild_ = in[1];
    fromChild_ = out[0];
    if (err != 0) {
        pid_ = -1;
        *why = python + ": " + std::strerror(err);
        Stop();
        return false;
    }
    const auto first = ReadLine(kStartTimeoutMs);
    if (first && *first == "ready") return true;
    *why = !first                    ? python + " ended without starting"
           : *first == "no-pyserial" ? python + " has no pyserial (python3-serial)"
                                     : python + " said: " + *first;
    Stop();
    return false;
}

// Expects five numbers, the first being 1 for an acknowledged exchange; a line with fewer gives
// nothing.
std::optional<ReferenceCost> ReferenceChild::Exchange() {
    if (pid_ < 0 || !WriteAll(toChild_, "x\n", 2)) return std::nullopt;
    const auto line = ReadLine(kAnswerTimeoutMs);
    if (!line) return std::nullopt;
    int ok = 0;
    ReferenceCost cost;
    if (std::sscanf(line->c_str(), "%d %lf %lf %lf %lf", &ok, &cost.wallUs, &cost.threadCpuUs,
                    &cost.processCpuUs, &cost.sleeps) != 5)
        return std::nullopt;
    cost.acknowledged = ok == 1;
    return cost;
}

// The timeout covers the whole line, however many reads it takes. The newline is dropped: from
// "ready\n1 5" it returns "ready" and keeps "1 5".
std::optional<std::string> ReferenceChild::ReadLine(int timeoutMs) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const auto eol = pending_.find('\n');
        if (eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return line;
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // Checked before poll, whose timeout thus stays above zero; a negative one would wait
        // forever.
        if (elapsed >= timeoutMs) return std::nullopt;
        pollfd p{fromChild_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(timeoutMs - elapsed));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fromChild_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // the child has gone
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

void ReferenceChild::Stop() {
    // Closing its stdin ends the child's loop; one that does not end is stopped.
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
        // If the loop above reaped the child, this returns -1 and the kill is skipped. Zero means
        // it is still running after about two seconds.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    if (fromChild_ >= 0) ::close(fromChild_);
    fromChild_ = -1;
    // Bytes left from this child must not be read as the next one's first line.
    pending_.clear();
}

}  // namespace totem::bench
