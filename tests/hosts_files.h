#pragma once
// Names resolved as on a user's machine, whatever this machine's /etc/hosts
// says: a test body runs where /etc/hosts is a file of the test's, mounted
// over it in a private mount namespace (tests/agent/private_mount.h).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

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

}  // namespace totem::testing
