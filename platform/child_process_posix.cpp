/*
 * Starts the child with posix_spawn, its output and error going into two pipes, then runs one loop
 * in the calling thread that reads both and watches the stop request and the time limit. The loop
 * ends either with the child reaped after both pipes have closed, or with a reason to kill it.
 * Whichever way the loop is left, the code after it decides between the output and an error.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/child_process.h"

extern char** environ;

namespace totem::platform {

namespace {

// The longest wait in one turn of the loop, and so about how late a stop request or the time limit
// is noticed.
constexpr int kTickMs = 50;

// Owns both ends of a pipe; -1 marks an end that is closed or was never opened. Closing twice does
// nothing, and the reading loop uses a negative Read() to know that an output has ended. O_CLOEXEC
// keeps the ends out of programs started elsewhere in this process at the same time.
class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool Ok() const { return fds_[0] >= 0; }
    int Read() const { return fds_[0]; }
    int Write() const { return fds_[1]; }
    void CloseRead() { Close(fds_[0]); }
    void CloseWrite() { Close(fds_[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2];
};

// Takes an errno value for the system's own words; 0 leaves them empty.
ChildError Failure(ChildCode code, std::string words, int error = 0) {
    return {code, std::move(words), error ? std::strerror(error) : std::string()};
}

}  // namespace

tl::expected<ChildEnd, ChildError> RunChild(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const ChildOptions& options) {
    Pipe out, err;
    if (!out.Ok() || !err.Ok())
        return tl::unexpected(Failure(ChildCode::NotStarted, "tube impossible", errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they were added. Both copies must be made before the closing
    // from 3 up, which takes the original pipe ends with it. The copies on 1 and 2 do not carry
    // O_CLOEXEC, so they survive the exec.
    posix_spawn_file_actions_adddup2(&actions, out.Write(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.Write(), 2);
    // Nothing else of ours: not a listening socket, not a client's connection
    // (the child would hold them open past our close).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    // posix_spawn wants non-const pointers, hence the copies. Their vector is complete before its
    // addresses are taken and lives past the call.
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number instead of setting errno, which is why `spawned` itself goes to
    // Failure. The child gets this process's environment.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return tl::unexpected(
            Failure(ChildCode::NotStarted, program + " : programme impossible à lancer", spawned));
    }
    // While the parent still held a write end, the reads would never reach the end of the output.
    out.CloseWrite();
    err.CloseWrite();

    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    std::optional<ChildError> killed;
    Pipe* pipes[] = {&out, &err};
    std::string* into[] = {&end.out, &end.err};
    int status = 0;
    bool reaped = false;
    for (;;) {
        // Asked before the deadline is looked at, so when both apply the caller gets Stopped.
        if (options.stop && options.stop()) {
            killed = Failure(ChildCode::Stopped, "arrêté à la demande");
        } else if (std::chrono::steady_clock::now() > deadline) {
            killed = Failure(ChildCode::TimedOut, program + " : trop long, arrêté");
        }
        if (killed) break;
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            // Packs the pipes still open at the start of p, and `which` leads back to the right
            // one. With the output closed and the error open, p[0] is the error pipe and which[0]
            // is 1.
            if (pipes[i]->Read() < 0) continue;
            p[n] = {pipes[i]->Read(), POLLIN, 0};
            which[n++] = i;
        }
        if (n == 0) {
            // Both outputs closed: the child ends, or has ended.
            const pid_t w = ::waitpid(pid, &status, WNOHANG);
            // A child can close its outputs and go on running, so the wait does not block and the
            // limit still holds. Another error than EINTR means there is nothing left to wait for;
            // `reaped` then stays false and the status is not used.
            if (w == pid || (w < 0 && errno != EINTR)) {
                reaped = w == pid;
                break;
            }
            ::poll(nullptr, 0, kTickMs);
            continue;
        }
        if (::poll(p, n, kTickMs) < 0 && errno != EINTR) {
            killed = Failure(ChildCode::Unreadable, program + " : sortie illisible", errno);
            break;
        }
        for (nfds_t k = 0; k < n; ++k) {
            // After a poll cut by a signal, revents is still the 0 set above, so nothing is read.
            // A hang-up counts as well as data: the read then gives what is left, and 0 at the
            // end.
            if (p[k].revents == 0) continue;
            char buffer[16384];
            const ssize_t got = ::read(p[k].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                pipes[which[k]]->CloseRead();
                continue;
            }
            std::string& text = *into[which[k]];
            // Reading goes on past the limit so that the child never blocks on a full pipe. With a
            // limit of 1048576 and 1048000 bytes kept, a read of 16384 adds 576 and drops the
            // rest.
            const std::size_t room =
                text.size() < options.outputBytes ? options.outputBytes - text.size() : 0;
            text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        }
    }
    if (killed) {
        ::kill(pid, SIGKILL);
        // `killed` is only set while the child has not been reaped, so the pid is still its own.
        // Waiting here leaves no zombie; what had been read is dropped with `end`.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return tl::unexpected(*killed);
    }
    if (!reaped) return tl::unexpected(Failure(ChildCode::Unreadable, program + " : fin introuvable", errno));
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

std::string OwnProgramFolder() {
    // The link Linux keeps to the running executable. Passing `ec` turns a failure into the empty
    // text instead of an exception.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace totem::platform
