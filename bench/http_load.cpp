// GET one path from a loopback HTTP server with N clients at once, each
// request on a new connection, or with keep-alive each client on one
// connection it opens again when the server closes it, and print the latency
// spread:
//   http-load PORT PATH CLIENTS REQUESTS_PER_CLIENT [keep-alive]
// "latency n=... median_us=... p99_us=... max_us=... errors=...".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

bool SendAll(int fd, const std::string& request) {
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(request.size());
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One request, connect to the last byte of the answer; -1 on failure.
double Get(int port, const std::string& request) {
    const auto start = Clock::now();
    const int fd = Connect(port);
    if (fd < 0) return -1;
    bool ok = SendAll(fd, request);
    std::string reply;
    char buf[16384];
    ssize_t n;
    while (ok && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, n);
    ::close(fd);
    if (!ok || reply.rfind("HTTP/1.1 200", 0) != 0) return -1;
    return Since(start);
}

// A connection kept from one request to the next, with what was read past
// the last answer.
struct Connection {
    int fd = -1;
    std::string in;
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        in.clear();
    }
    ~Connection() { Close(); }
};

// The length of the whole answer at the start of `in` (0 while its head is
// incomplete), and whether the server closes the connection after it.
std::size_t AnswerLength(const std::string& in, bool* closes) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::size_t length = 0;
    *closes = false;
    for (std::size_t p = in.find("\r\n") + 2; p < end; p = in.find("\r\n", p) + 2) {
        const char* line = in.c_str() + p;
        if (strncasecmp(line, "content-length:", 15) == 0) {
            length = std::strtoul(line + 15, nullptr, 10);
        } else if (strncasecmp(line, "connection:", 11) == 0) {
            *closes = strncasecmp(line + 11 + std::strspn(line + 11, " "), "close", 5) == 0;
        }
    }
    return end + 4 + length;
}

// One request on the kept connection, from the request (and the connect,
// when there is none) to the last byte of the answer; -1 on failure. A
// connection the server closed before answering (its idle limit) is opened
// again once.
double GetKeptAlive(int port, const std::string& request, Connection& c) {
    const auto start = Clock::now();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (c.fd < 0 && (c.fd = Connect(port)) < 0) return -1;
        if (!SendAll(c.fd, request)) {
            c.Close();
            continue;
        }
        char buf[16384];
        for (;;) {
            bool closes = false;
            const std::size_t whole = AnswerLength(c.in, &closes);
            if (whole > 0 && c.in.size() >= whole) {
                const bool ok = c.in.rfind("HTTP/1.1 200", 0) == 0;
                c.in.erase(0, whole);
                if (closes) c.Close();
                return ok ? Since(start) : -1;
            }
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            c.in.append(buf, static_cast<std::size_t>(n));
        }
        c.Close();
    }
    return -1;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const bool keepAlive = argc == 6 && std::strcmp(argv[5], "keep-alive") == 0;
    if (argc != 5 && !keepAlive) {
        std::fprintf(stderr,
                     "usage: http-load PORT PATH CLIENTS REQUESTS_PER_CLIENT [keep-alive]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    const int clients = std::atoi(argv[3]);
    const int each = std::atoi(argv[4]);
    std::vector<std::vector<double>> times(clients);
    std::atomic<int> errors{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            while (!go) std::this_thread::yield();
            Connection kept;
            for (int i = 0; i < each; ++i) {
                const double us =
                    keepAlive ? GetKeptAlive(port, request, kept) : Get(port, request);
                if (us < 0)
                    ++errors;
                else
                    times[c].push_back(us);
            }
        });
    }
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    std::printf("latency n=%zu median_us=%.0f p99_us=%.0f max_us=%.0f errors=%d req_per_s=%.0f\n",
                all.size(), Percentile(all, 0.5), Percentile(all, 0.99),
                all.empty() ? 0.0 : all.back(), errors.load(),
                static_cast<double>(all.size()) / seconds);
    return errors == 0 ? 0 : 1;
}
