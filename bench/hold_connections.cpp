// Clients that hold an HTTP server, for bench/agent.sh:
//   hold-connections PORT held SECONDS
//     64 idle kept-alive connections, 20 sending their headers a byte every
//     2 s, 16 POST ?wait=10 for a set due in an hour, one that says nothing;
//     meanwhile GET /healthz and GET /api/v1/displays, each on a new
//     connection every 100 ms, 2 s allowed per answer. Prints per path
//     "PATH n=… median_us=… p99_us=… max_us=… failed=…".
//   hold-connections PORT crowd SECONDS
//     300 idle connections from 127.0.0.2 (half kept after one answer, half
//     silent), those closed opened again every 8 s; meanwhile GET /healthz
//     from 127.0.0.1 on a new connection every 100 ms, 2 s allowed per
//     answer. Prints "crowd n=… … failed=…" for the client's requests.
//   hold-connections PORT flood SECONDS
//     one connection at a time sending header lines of 8 KB without end,
//     opened again whenever the server closes it; prints how many it opened
//     and how many were answered 431.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/utc_time.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// From `from` when given: each loopback address is a source of its own.
int Connect(int port, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && from) {
        sockaddr_in self{};
        self.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &self.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool Send(int fd, const std::string& s) {
    return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
}

// Reads until the head of an answer has come; its status, 0 on time-out.
int ReadStatus(int fd, std::chrono::milliseconds timeout) {
    std::string got;
    const auto end = Clock::now() + timeout;
    while (got.find("\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
}

std::string Get(const std::string& path, bool close) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
}

std::string LaterSet() {
    namespace platform = totem::platform;
    const std::string at =
        platform::FormatRfc3339(platform::SystemNow() + 1h, 0s, platform::Precision::Seconds);
    const std::string body = std::string(R"({"prices":{"sp98":"1,899"},"at":")") + at + "\"}";
    return "POST /api/v1/displays/route/price-sets?wait=10 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void Report(const std::string& path, std::vector<double> us, int failed) {
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) {
        return us.empty() ? 0.0
                          : us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))];
    };
    std::printf("%s n=%zu median_us=%.0f p99_us=%.0f max_us=%.0f failed=%d\n", path.c_str(),
                us.size(), at(0.5), at(0.99), us.empty() ? 0.0 : us.back(), failed);
}

int Held(int port, int seconds) {
    std::vector<int> idle, slow, waiting;
    for (int i = 0; i < 64; ++i) {
        const int fd = Connect(port);
        if (fd >= 0 && Send(fd, Get("/healthz", false))) ReadStatus(fd, 2s);
        idle.push_back(fd);
    }
    for (int i = 0; i < 16; ++i) {
        const int fd = Connect(port);
        if (fd >= 0) Send(fd, LaterSet());
        waiting.push_back(fd);
    }
    const int silent = Connect(port);
    for (int i = 0; i < 20; ++i) slow.push_back(Connect(port));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t n = 0; !done; ++n) {
            for (const int fd : slow) {
                if (fd >= 0) Send(fd, std::string(1, n < head.size() ? head[n] : 'a'));
            }
            for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    std::vector<double> times[2];
    int failed[2] = {0, 0};
    const char* paths[2] = {"/healthz", "/api/v1/displays"};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int k = 0; Clock::now() < end; ++k) {
        const int which = k % 2;
        const auto start = Clock::now();
        const int fd = Connect(port);
        const bool ok = fd >= 0 && Send(fd, Get(paths[which], true)) && ReadStatus(fd, 2s) == 200;
        if (fd >= 0) ::close(fd);
        if (ok)
            times[which].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        else
            ++failed[which];
        std::this_thread::sleep_for(100ms);
    }
    done = true;
    trickle.join();
    for (int i = 0; i < 2; ++i) Report(paths[i], times[i], failed[i]);
    for (const auto* set : {&idle, &slow, &waiting}) {
        for (const int fd : *set) {
            if (fd >= 0) ::close(fd);
        }
    }
    if (silent >= 0) ::close(silent);
    return 0;
}

// Whether the server has closed `fd` (what it sent before is thrown away).
bool ClosedByServer(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

int Crowd(int port, int seconds) {
    std::vector<int> held(300, -1);
    const auto open = [&](std::size_t i) {
        held[i] = Connect(port, "127.0.0.2");
        if (held[i] >= 0 && i % 2 == 0) Send(held[i], Get("/healthz", false));
    };
    for (std::size_t i = 0; i < held.size(); ++i) open(i);
    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::thread holder([&] {
        while (!done) {
            for (int i = 0; i < 80 && !done; ++i) std::this_thread::sleep_for(100ms);
            for (std::size_t i = 0; i < held.size() && !done; ++i) {
                if (held[i] >= 0 && !ClosedByServer(held[i])) continue;
                if (held[i] >= 0) ::close(held[i]);
                open(i);
                ++reopened;
            }
        }
    });
    std::vector<double> times;
    int failed = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const int fd = Connect(port, "127.0.0.1");
        const bool ok = fd >= 0 && Send(fd, Get("/healthz", true)) && ReadStatus(fd, 2s) == 200;
        if (fd >= 0) ::close(fd);
        if (ok)
            times.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        else
            ++failed;
        std::this_thread::sleep_for(100ms);
    }
    done = true;
    holder.join();
    Report("crowd /healthz", times, failed);
    std::printf("crowd reopened=%d\n", reopened.load());
    for (const int fd : held) {
        if (fd >= 0) ::close(fd);
    }
    return 0;
}

int Flood(int port, int seconds) {
    const std::string line = "X-Flood: " + std::string(8000, 'f') + "\r\n";
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int opened = 0, refused = 0;
    while (Clock::now() < end) {
        const int fd = Connect(port);
        if (fd < 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ++opened;
        // A server that neither reads nor closes must not hold us past the end.
        timeval limit{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        Send(fd, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        while (Clock::now() < end && Send(fd, line)) {
        }
        if (ReadStatus(fd, 1s) == 431) ++refused;
        ::close(fd);
    }
    std::printf("flood connections=%d answered_431=%d\n", opened, refused);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hold-connections PORT held|crowd|flood SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string mode = argv[2];
    const int seconds = std::atoi(argv[3]);
    if (mode == "held") return Held(port, seconds);
    if (mode == "crowd") return Crowd(port, seconds);
    if (mode == "flood") return Flood(port, seconds);
    std::fprintf(stderr, "hold-connections: unknown mode %s\n", mode.c_str());
    return 2;
}
