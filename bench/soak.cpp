// A long run of exchanges, totem-send against the simulated display, with a
// fault drawn at random for each. For every exchange it checks that totem-send
// printed OK exactly when the display acknowledged the block in time, that
// the exchange ended within 1.5 s, and that nothing was left behind: no
// process, no descriptor on the line, no exclusive lock, no changed line
// settings. Not a test: bench/soak.sh runs it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "soak_modes.h"

extern char** environ;

namespace totem::soak {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The bound an exchange is judged by. Spawn gets a longer limit, so a slow exchange is timed and
// reported before it would be killed.
constexpr auto kLongestExchange = 1500ms;

struct Run {
    // Stays -1 when the pipe or the spawn fails; that matches neither 0 nor 1, so Exchange counts
    // a wrong result.
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    double ms = 0;
    bool timedOut = false;
};

// Runs `argv` with its standard output on a pipe, for at most `limit`.
Run Spawn(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    Run r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The sender gets an empty stdin and its stderr is dropped: the verdict rests on stdout and
    // the exit status.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn wants writable char pointers, so argv points into this copy, which must live
    // until the call returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return r;
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    int ws = 0;
    // Reads what is there, then asks whether the child has ended, so a child with much to print
    // cannot block on a full pipe. The read end is non-blocking: an empty pipe ends the inner loop
    // instead of holding up the time limit.
    for (;;) {
        char buf[512];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<std::size_t>(n));
        if (::waitpid(pid, &ws, WNOHANG) == pid) break;
        // The flag lets the kill go out once; the loop then carries on until waitpid has reaped
        // the child.
        if (Clock::now() - start > limit && !r.timedOut) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(200us);
    }
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    char buf[512];
    ssize_t n;
    // The child may have written between the last read and its exit, and those bytes outlive it in
    // the pipe. Without this pass a final "OK\n" could be lost.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    // A child killed at the limit by SIGKILL, signal 9, gives 137.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

// Descriptors of every process but this one that are open on `device`.
int HoldersOf(const std::string& device) {
    int holders = 0;
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* p = ::readdir(proc)) {
        // Processes are the entries of /proc whose names start with a digit.
        if (p->d_name[0] < '0' || p->d_name[0] > '9' || self == p->d_name) continue;
        const std::string fds = std::string("/proc/") + p->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        // A process that has ended meanwhile, or whose descriptors may not be listed, is passed
        // over.
        if (dir == nullptr) continue;
        while (dirent* f = ::readdir(dir)) {
            char target[256];
            const std::string link = fds + "/" + f->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            // readlink adds no terminating zero, so the string is built from the length. The
            // entries "." and ".." are not links and fail here with -1.
            if (n > 0 && device == std::string(target, static_cast<std::size_t>(n))) ++holders;
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return holders;
}

// The count includes ".", ".." and the descriptor opendir itself uses. They weigh the same in both
// calls, so the difference between two counts is what has meaning.
int OwnDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

struct LineState {
    termios t{};
    int exclusive = 0;
};

// The line's settings and lock; with `fresh`, first set as a Linux serial
// port starts: 9600 baud, software flow control on.
std::optional<LineState> ReadLine(const std::string& device, bool fresh = false) {
    // O_NOCTTY keeps the line from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    LineState s;
    bool ok = ::tcgetattr(fd, &s.t) == 0;
    if (ok && fresh) {
        s.t.c_iflag |= IXON | IXOFF;
        ::cfsetspeed(&s.t, B9600);
        // tcsetattr reports success even if it could make just some of the changes, so the
        // settings are read back: the later comparison needs what the line really holds.
        ok = ::tcsetattr(fd, TCSANOW, &s.t) == 0 && ::tcgetattr(fd, &s.t) == 0;
    }
    ok = ok && ::ioctl(fd, TIOCGEXCL, &s.exclusive) == 0;
    ::close(fd);
    return ok ? std::optional(s) : std::nullopt;
}

// Compares the four flag words and both speeds; the control characters in c_cc take no part.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

struct Tally {
    // leftHolders adds up descriptors and leftProcesses children; the others count exchanges, and
    // one exchange can raise several of them.
    int exchanges = 0, printedOk = 0, wrong = 0, overTime = 0, leftHolders = 0, leftLocked = 0,
        leftSettings = 0, leftProcesses = 0, noPty = 0;
    std::vector<double> ms;
};

void Report(const char* what, const std::string& mode, int i, const Run& r,
            const std::vector<std::string>& args) {
    std::string command;
    // Arguments bring their own leading space, which is why the format has none before the
    // command.
    for (const auto& a : args) command += " " + a;
    std::printf("soak: exchange %d (%s): %s; status %d, %.1f ms, output «%s», command%s\n", i,
                mode.c_str(), what, r.status, r.ms, r.out.c_str(), command.c_str());
}

// One exchange of `args` against `display`, checked against `step`.
void Exchange(sim::DisplaySimulator& display, const Step& step, std::vector<std::string> args,
              const std::string& mode, int i, Tally& t) {
    // Main leaves this place, after --port, empty. args is a copy, so the caller's list stays a
    // template for the mode's next step.
    args[2] = display.DevicePath();
    // Puts the line in a known state and keeps it as the reference for the settings check after
    // the exchange.
    const auto before = ReadLine(display.DevicePath(), true);
    const Run r = Spawn(args, 5s);
    ++t.exchanges;
    t.ms.push_back(r.ms);
    // Gives the display up to a second to see the end of the exchange before its record is read
    // below. A step that hangs up is not waited for.
    if (!step.hangsUp) display.WaitForEot(1s);

    // Looks at the last three bytes alone, so text printed before the verdict does not matter.
    const bool ok = r.out.size() >= 3 && r.out.compare(r.out.size() - 3, 3, "OK\n") == 0;
    const bool ko = r.out.size() >= 3 && r.out.compare(r.out.size() - 3, 3, "ko\n") == 0;
    t.printedOk += ok;
    // What the display itself did: it acknowledged a block, in time or not.
    const bool acceptedInTime = !display.Accepted().empty() && !step.acceptsLate;
    // Four things must agree: the printed word, the exit status, what the display did and what the
    // step foresaw. For a block acknowledged late, Accepted is not empty but acceptsLate makes
    // acceptedInTime false, so "ko" with status 1 is right. Output with neither word is wrong in
    // either case.
    const bool right = (ok && r.status == 0 && acceptedInTime && step.acceptsInTime) ||
                       (ko && r.status == 1 && !acceptedInTime && !step.acceptsInTime);
    if (!right) {
        ++t.wrong;
        Report("wrong result", mode, i, r, args);
    }
    if (r.timedOut || r.ms > std::chrono::duration<double, std::milli>(kLongestExchange).count()) {
        ++t.overTime;
        Report("over 1.5 s", mode, i, r, args);
    }
    if (const int h = HoldersOf(display.DevicePath()); h > 1) {
        // One is the display's own hold on the line.
        t.leftHolders += h - 1;
        Report("line still open elsewhere", mode, i, r, args);
    }
    if (!step.hangsUp) {
        // Read without fresh this time, since setting the line would wipe out the very changes
        // being looked for.
        const auto after = ReadLine(display.DevicePath());
        if (after && after->exclusive != 0) {
            ++t.leftLocked;
            Report("line left exclusive", mode, i, r, args);
        }
        if (before && after && !SameSettings(before->t, after->t)) {
            ++t.leftSettings;
            Report("line settings left changed", mode, i, r, args);
        }
    }
    // Spawn has already reaped the sender, so an ended child found here is an extra one. WNOHANG
    // keeps the check from waiting for one still running.
    int ws = 0;
    while (::waitpid(-1, &ws, WNOHANG) > 0) ++t.leftProcesses;
}

int Main(int argc, char** argv) {
    int n = 2000;
    // The seed comes from the clock unless --seed gives one. It is printed at the start and the
    // end, so the same draws can be made again.
    std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    const char* sender = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc)
            n = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--sender" && i + 1 < argc)
            sender = argv[++i];
        else {
            std::fprintf(stderr, "usage : totem-soak --sender TOTEM_SEND [-n N] [--seed S]\n");
            return 2;
        }
    }
    // The comma drops fprintf's result and returns 2. A count that is not a number becomes 0
    // through atoi and is refused here as well.
    if (sender == nullptr || n < 1) return std::fprintf(stderr, "totem-soak : --sender ?\n"), 2;
    std::printf("soak: %d exchanges, seed %llu\n", n, static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::mt19937_64 rng(seed);
    Tally t;
    const int ownBefore = OwnDescriptors();

    // The header does not advance i: the inner loop does so for each step, so a mode of two steps
    // uses two exchanges. If n is reached after the first, the second is not run.
    for (int i = 0; i < n;) {
        const Mode mode = DrawMode(rng);
        std::vector<std::string> args{sender, "--port", ""};
        for (auto& p : DrawPrices(rng)) args.push_back(p);
        // One display serves the mode's steps in turn, so that a reply left over from the first
        // meets the second on the same line.
        sim::DisplaySimulator display(mode.steps[0].script);
        if (!display.Start()) {
            ++t.noPty;
            // A skipped mode uses up one exchange whatever its number of steps, which also keeps
            // the loop moving when no display can start.
            ++i;
            continue;
        }
        for (std::size_t k = 0; k < mode.steps.size() && i < n; ++k, ++i) {
            if (k > 0) {
                // Leaves time for a late reply to reach the line: an ACK sent after 450 ms comes
                // with a settle time of 550, so it is queued when the next exchange begins.
                std::this_thread::sleep_for(std::chrono::milliseconds(mode.settleMs));
                display.Clear();
                display.SetScript(mode.steps[k].script);
            }
            Exchange(display, mode.steps[k], args, mode.name, i, t);
            if ((i + 1) % 250 == 0) {
                std::printf("soak: %d done, %d wrong\n", i + 1, t.wrong);
                std::fflush(stdout);
            }
        }
    }
    // Taken once the loop's displays are destroyed, so their own descriptors should no longer
    // count.
    const int leftOwn = OwnDescriptors() - ownBefore;

    std::vector<double> ms = t.ms;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        // With 2000 times the median is index 1000 and p99 index 1980. The list is empty when no
        // display could be started, and the figures are then 0.
        return ms.empty() ? 0.0
                          : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("soak: seed %llu\n", static_cast<unsigned long long>(seed));
    std::printf("soak: exchanges %d, OK printed %d, wrong results %d\n", t.exchanges, t.printedOk,
                t.wrong);
    std::printf("soak: exchange ms: median %.1f, p99 %.1f, max %.1f; over 1.5 s: %d\n", at(0.5),
                at(0.99), ms.empty() ? 0.0 : ms.back(), t.overTime);
    std::printf(
        "soak: left behind: %d descriptors on the line, %d exclusive locks, %d changed line "
        "settings, %d processes, %d descriptors of our own\n",
        t.leftHolders, t.leftLocked, t.leftSettings, t.leftProcesses, leftOwn);
    if (t.noPty > 0) std::printf("soak: %d exchanges skipped: no pseudo-terminal\n", t.noPty);
    // Skipped exchanges fail the run too, so one that tested nothing does not pass. leftOwn may be
    // negative: fewer descriptors than at the start is no leak.
    const bool clean = t.wrong == 0 && t.overTime == 0 && t.leftHolders == 0 && t.leftLocked == 0 &&
                       t.leftSettings == 0 && t.leftProcesses == 0 && leftOwn <= 0 && t.noPty == 0;
    return clean ? 0 : 1;
}

}  // namespace
}  // namespace totem::soak

int main(int argc, char** argv) { return totem::soak::Main(argc, argv); }
