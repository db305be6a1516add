#pragma once
// Names resolved as on a user's machine, whatever this machine's /etc/hosts
// says: a test body runs where /etc/hosts is a file of the test's, mounted
// over it in a private mount namespace (tests/agent/private_mount.h). And an
// address that never answers, for the clients' connect wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/agent/private_mount.h"

namespace totem::testing {

// Debian's own, as a fresh install writes it: localhost is ::1 and 127.0.0.1.
inline const char* const kDebianHosts =
    "127.0.0.1\tlocalhost\n"
    "127.0.1.1\tdebian\n"
    "\n"
    "# The following lines are desirable for IPv6 capable hosts\n"
    "::1     localhost ip6-localhost ip6-loopback\n"
    "ff02::1 ip6-allnodes\n"
    "ff02::2 ip6-allrouters\n";
inline const char* const kIpv6FirstHosts =
    "::1\tlocalhost ip6-localhost ip6-loopback\n"
    "127.0.0.1\tlocalhost\n";

struct HostsFile {
    const char* name;
    const char* text;
};
inline const HostsFile kHostsFiles[] = {{"Debian", kDebianHosts},
                                        {"Ipv6First", kIpv6FirstHosts}};

// Runs `body` in a child whose /etc/hosts is `hosts` (written into `dir`).
inline ChildReport WithHosts(const std::string& dir, const char* hosts,
                             const std::function<std::string()>& body) {
    const std::string file = dir + "/hosts";
    std::ofstream(file) << hosts;
    return InPrivateMounts([&]() -> std::string {
        if (auto failed = BindFile(file, "/etc/hosts"); !failed.empty()) return failed;
        return body();
    });
}

// The same, for a test: its failures are the test's; skipped where no
// private mount namespace can be had.
inline void InHosts(const std::string& dir, const char* hosts,
                    const std::function<std::string()>& body) {
    const auto report = WithHosts(dir, hosts, body);
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    EXPECT_EQ(report.failures, "");
}

// Takes TCP connections at [::1]:port and never accepts them: once its
// queue is full, the system drops further SYNs, as a firewall would.
class SilentListener {
public:
    explicit SilentListener(int port) {
        fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(fd_, 0) == 0;
        for (int i = 0; ok_ && i < 2; ++i) {
            const int c = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
    }
    ~SilentListener() {
        for (int c : fillers_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    bool Ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

}  // namespace totem::testing
