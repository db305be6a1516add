// The agent's connection to a broker that misbehaves or says no: it stops
// within seconds whatever the broker does, and says a refusal once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "station_fixture.h"

namespace totem::testing {
namespace {

// A broker that never answers: a loopback port whose connections wait in
// its queue, never read; with `full`, the queue is already full, so a
// connection waits for an answer to its very first packet.
class SilentBroker {
public:
    explicit SilentBroker(bool full) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, full ? 0 : 16), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port_ = ntohs(a.sin_port);
        for (int i = 0; full && i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            queued_.push_back(c);
        }
    }
    ~SilentBroker() {
        for (int c : queued_) ::close(c);
        ::close(fd_);
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> queued_;
};

TEST(AgentOnBroker, TheAgentStopsWithinSecondsWhateverTheBrokerDoes) {
    Broker broker({"st-a"});
    SilentBroker silent(false), full(true);
    const std::string refusing = "mqtt://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    for (const auto& url : {silent.Url(), full.Url(), refusing}) {
        AgentStation a(broker, "st-a", {}, url);
        ASSERT_TRUE(WaitUntil([&] { return a.HttpPort() != 0; })) << ReadFile(a.Log());
        // Well into its first connection attempt.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LT(a.TimedStop(), std::chrono::seconds(5)) << url << "\n" << ReadFile(a.Log());
    }
}

TEST(AgentOnBroker, ARefusalIsLoggedOnceWithItsReasonAndTriedAgainOnlyAMinuteLater) {
    Broker broker({"st-a", "st-b"});
    struct Case {
        const char* name;
        std::string caFile, passwordOf;
        const char* says;
    };
    const Case cases[] = {
        {"wrong password", "", "st-b",
         "le courtier refuse ce nom d'utilisateur ou ce mot de passe"},
        {"untrusted broker", "/etc/ssl/certs/ca-certificates.crt", "",
         "n'est pas signé par une autorité de /etc/ssl/certs/ca-certificates.crt"},
    };
    for (const auto& c : cases) {
        AgentStation a(broker, "st-a", {}, broker.StationUrl(), c.caFile, c.passwordOf);
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(a.Log()).find(c.says) != std::string::npos; }))
            << c.name << "\n"
            << ReadFile(a.Log());
        // Tried again each second, it would have said so four more times.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const std::string log = ReadFile(a.Log());
        std::size_t n = 0;
        for (auto at = log.find(c.says); at != std::string::npos; at = log.find(c.says, at + 1))
            ++n;
        EXPECT_EQ(n, 1u) << c.name << "\n" << log;
        // The longest wait, spread: 30 to 90 s.
        const auto at = log.find("nouvel essai dans ");
        ASSERT_NE(at, std::string::npos) << log;
        const int wait = std::atoi(log.c_str() + at + std::strlen("nouvel essai dans "));
        EXPECT_TRUE(wait >= 30 && wait <= 90) << log;
        EXPECT_EQ(log.find("error occurred"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace totem::testing
