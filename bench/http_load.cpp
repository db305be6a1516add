// GET one path from a loopback HTTP server with N clients at once, each
// request on a new connection, and print the latency spread:
//   http-load PORT PATH CLIENTS REQUESTS_PER_CLIENT
// "latency n=... median_us=... p99_us=... max_us=... errors=...".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One request, connect to the last byte of the answer; -1 on failure.
double Get(int port, const std::string& request) {
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(request.size());
    std::string reply;
    char buf[16384];
    ssize_t n;
    while (ok && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, n);
    ::close(fd);
    if (!ok || reply.rfind("HTTP/1.1 200", 0) != 0) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: http-load PORT PATH CLIENTS REQUESTS_PER_CLIENT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string request = std::string("GET ") + argv[2] +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const int clients = std::atoi(argv[3]);
    const int each = std::atoi(argv[4]);
    std::vector<std::vector<double>> times(clients);
    std::atomic<int> errors{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < each; ++i) {
                const double us = Get(port, request);
                if (us < 0) ++errors;
                else times[c].push_back(us);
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
