// A broker's name resolves as on the user's machine: each address of the
// name is tried, IPv6 and IPv4, so that "localhost" reaches a broker that
// listens on 127.0.0.1 only whatever the hosts file puts first. Each case
// runs with a hosts file of its own, mounted over /etc/hosts in a private
// mount namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "broker.h"
#include "tests/agent/private_mount.h"

namespace totem::testing {
namespace {

using fleet::MqttFailure;

// Debian's own, as a fresh install writes it.
const char* const kDebianHosts =
    "127.0.0.1\tlocalhost\n"
    "127.0.1.1\tdebian\n"
    "\n"
    "# The following lines are desirable for IPv6 capable hosts\n"
    "::1     localhost ip6-localhost ip6-loopback\n"
    "ff02::1 ip6-allnodes\n"
    "ff02::2 ip6-allrouters\n";
const char* const kIpv6FirstHosts =
    "::1\tlocalhost ip6-localhost ip6-loopback\n"
    "127.0.0.1\tlocalhost\n";

struct HostsCase {
    const char* name;
    const char* hosts;
};
const HostsCase kHostsFiles[] = {{"Debian", kDebianHosts}, {"Ipv6First", kIpv6FirstHosts}};

// Runs `body` where /etc/hosts is `hosts`; skips where no private mount
// namespace can be had.
void WithHosts(const std::string& dir, const char* hosts,
               const std::function<std::string()>& body) {
    const std::string file = dir + "/hosts";
    WriteFile(file, hosts, 0644);
    const auto report = InPrivateMounts([&]() -> std::string {
        if (auto failed = BindFile(file, "/etc/hosts"); !failed.empty()) return failed;
        return body();
    });
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    EXPECT_EQ(report.failures, "");
}

fleet::MqttSettings At(fleet::MqttSettings s, const std::string& url) {
    s.url = url;
    return s;
}

std::string ConnectsAt(const fleet::MqttSettings& s, const std::string& user) {
    RecordingClient c(s, "resolution-" + user, {});
    if (c.WaitConnected()) return {};
    const auto failures = c.Failures();
    return s.url + " : pas de connexion (" +
           (failures.empty() ? std::string("aucun échec dit") : failures.back().reason) + ")\n";
}

TEST(NameResolution, LocalhostReachesABrokerOnlyOn127001WhateverTheHostsFilePutsFirst) {
    Broker broker({"st-a"}, Broker::Extra{{}, "", "DNS:localhost"});
    const int nobody = FreeLoopbackPort();
    for (const auto& c : kHostsFiles) {
        SCOPED_TRACE(c.name);
        WithHosts(broker.Dir(), c.hosts, [&] {
            std::string failures;
            // Plain, and over TLS with the certificate checked against the
            // name given, not the address dialled.
            failures += ConnectsAt(At(broker.Settings(kHeadOffice),
                                      "mqtt://localhost:" + std::to_string(broker.Port())),
                                   kHeadOffice);
            failures += ConnectsAt(At(broker.Settings("st-a"),
                                      "mqtts://localhost:" + std::to_string(broker.StationPort())),
                                   "st-a");
            // Nothing at either address: both are named.
            RecordingClient none(At(broker.Settings(kHeadOffice),
                                    "mqtt://localhost:" + std::to_string(nobody)),
                                 "resolution-none", {});
            const bool said = WaitUntil([&] {
                for (const auto& f : none.Failures()) {
                    if (f.kind == MqttFailure::Kind::Unreachable &&
                        f.reason.find("le courtier localhost refuse la connexion : rien n'écoute "
                                      "sur ce port (adresses essayées : ::1, 127.0.0.1)") !=
                            std::string::npos)
                        return true;
                }
                return false;
            });
            if (!said) {
                failures += "aucune adresse : ";
                for (const auto& f : none.Failures()) failures += f.reason + " / ";
                failures += "\n";
            }
            return failures;
        });
    }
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
    bool Ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

TEST(NameResolution, AnAddressThatNeverAnswersGivesWayToTheNext) {
    Broker broker({});
    SilentListener silent(broker.Port());
    ASSERT_TRUE(silent.Ok()) << "[::1]:" << broker.Port();
    WithHosts(broker.Dir(), kDebianHosts, [&] {
        return ConnectsAt(At(broker.Settings(kHeadOffice),
                             "mqtt://localhost:" + std::to_string(broker.Port())),
                          kHeadOffice);
    });
}

}  // namespace
}  // namespace totem::testing
