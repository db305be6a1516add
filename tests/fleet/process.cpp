#include "process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace totem::testing {

namespace {

// Port and address go in network byte order. Port 0 lets the kernel choose when the address is
// bound.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

// Binds to port 0 and asks getsockname which port the kernel chose. The socket is closed before
// returning, so the port is free for the program under test to bind but not reserved for it.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

// Makes a real connection and drops it at once, so the server sees a client that sends nothing.
bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Returns the raw answer, status line and headers included, or an empty text when connecting or
// sending fails.
std::string HttpRequest(int port, const std::string& method, const std::string& path,
                        const std::string& jsonBody) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port);
    std::string response;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        // "Connection: close" is what ends the reading loop below: it runs until the server
        // closes, without looking at the answer's length.
        const std::string request = method + " " + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(jsonBody.size()) + "\r\n\r\n" + jsonBody;
        // MSG_NOSIGNAL turns a connection closed by the server into an error; otherwise SIGPIPE
        // would end the test program.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                response.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return response;
}

// The condition is tried before the clock is looked at, so it runs at least once even with a zero
// timeout. It is not interrupted, so a slow condition can overrun the limit.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// argv[0] must be a path, as execve does not search PATH. All texts and pointer arrays are built
// before the fork, so the child has no memory to allocate before it becomes the new program.
Child::Child(const std::vector<std::string>& argv, const std::string& logFile,
             const std::vector<std::string>& env, const std::string& errFile) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    envText.insert(envText.end(), env.begin(), env.end());
    // Pointers are taken only once envText is complete, since growing it could move the strings
    // they point to.
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    // The logs are opened for appending, so a program restarted on the same file adds to it.
    // Without an errFile both outputs share one descriptor and keep their order. If execve fails,
    // _exit(127) leaves without running the test program's own exit handlers in the copy.
    if (pid_ == 0) {
        // A test that dies (a failed assertion aborting under a sanitizer, a
        // time-out) takes its broker and agents with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int err =
            errFile.empty() ? out : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork");
}

Child::~Child() {
    if (pid_ > 0) Stop(SIGKILL);
}

// The source gives up the process id, so its destructor does not kill the process that now belongs
// to this object.
Child::Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process held so far is killed and reaped first; its id would otherwise be lost and
        // the program left running.
        if (pid_ > 0) Stop(SIGKILL);
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

// More than a query: on finding the process ended, it reaps it and stores the status. The id is
// then dropped, because the system may give the same number to another process.
bool Child::Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Only sends the signal; the process still has to be reaped by Running, Stop or Wait.
void Child::Kill(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

// Blocks until the process ends, so a signal the program ignores makes this wait on. Once reaped,
// further calls return the stored status and send nothing.
int Child::Stop(int signal) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
}

// Gives the raw wait status, not the exit code: a program that exits with 3 yields 768. A program
// still running at the time limit is killed and gives -1.
int Child::Wait(std::chrono::milliseconds timeout) {
    if (!WaitUntil([this] { return !Running(); }, timeout)) {
        Stop(SIGKILL);
        return -1;
    }
    return status_;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, std::string* errors,
               const std::vector<std::string>& env) {
    TempDir dir;
    const std::string out = dir.Path() / "out", err = dir.Path() / "err";
    Child c(argv, out, env, err);
    const int status = c.Wait(std::chrono::seconds(120));
    if (output != nullptr) *output = ReadFile(out);
    if (errors != nullptr) *errors = ReadFile(err);
    // The exit code only for a normal exit; a time-out or death by a signal gives -1. The child's
    // 127 means the program could not be started.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The space added to `first` makes it match a whole first column: "st-1" does not find the row of
// "st-10". Runs of spaces become one, so "go   1,659  ok" gives "go 1,659 ok" and tests need not
// know the column widths.
std::string TableRow(const std::string& table, const std::string& first) {
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(first + " ", 0) != 0) continue;
        std::string folded;
        for (char c : line) {
            if (c != ' ' || (!folded.empty() && folded.back() != ' ')) folded += c;
        }
        return folded;
    }
    return "(absent)";
}

void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
    // The stream is a temporary, closed before chmod runs; the mode is then set exactly, whatever
    // the umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

}  // namespace totem::testing
