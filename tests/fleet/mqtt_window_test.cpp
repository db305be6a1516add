// A publisher of many messages at once: with its send window open, every
// message reaches the broker before the broker has acknowledged any of
// them. Played against a broker of the test's own that accepts the
// connection and then acknowledges nothing, on a loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fleet/mqtt_client.h"
#include "tests/wait_for.h"

namespace totem::testing {
namespace {

// Takes one connection, answers its CONNECT (MQTT 5, accepted) and counts
// the PUBLISH packets that come after, never acknowledging one.
class MuteBroker {
public:
    MuteBroker() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~MuteBroker() {
        ::shutdown(listener_, SHUT_RDWR);
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        thread_.join();
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }
    int Port() const { return port_; }
    int Publishes() const { return publishes_; }

private:
    void Serve() {
        client_ = ::accept(listener_, nullptr, nullptr);
        if (client_ < 0) return;
        std::vector<unsigned char> in;
        unsigned char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(client_, buffer, sizeof buffer);
            if (got <= 0) return;
            in.insert(in.end(), buffer, buffer + got);
            // Whole packets: a type byte, then the length in 7-bit groups.
            for (;;) {
                std::size_t at = 1, length = 0;
                int shift = 0;
                while (at < in.size() && (in[at] & 0x80)) {
                    length |= static_cast<std::size_t>(in[at++] & 0x7f) << shift;
                    shift += 7;
                }
                if (at >= in.size()) break;
                length |= static_cast<std::size_t>(in[at++] & 0x7f) << shift;
                if (in.size() < at + length) break;
                const int type = in[0] >> 4;
                if (type == 1) {
                    const unsigned char connack[] = {0x20, 0x03, 0x00, 0x00, 0x00};
                    if (::write(client_, connack, sizeof connack) != sizeof connack) return;
                } else if (type == 3) {
                    ++publishes_;
                }
                in.erase(in.begin(), in.begin() + static_cast<long>(at + length));
            }
        }
    }

    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::atomic<int> publishes_{0};
    std::thread thread_;
};

TEST(MqttSendWindow, AnOpenWindowSendsEveryMessageWithoutWaitingForAcknowledgements) {
    MuteBroker broker;
    fleet::MqttOptions o;
    o.address = {"127.0.0.1", broker.Port(), false};
    o.clientId = "publisher";
    o.sendMaximum = 1000;
    auto client = fleet::MqttClient::Create(o, {});
    ASSERT_TRUE(client);
    (*client)->Start();
    ASSERT_TRUE(WaitFor([&] { return (*client)->Connected(); }, std::chrono::seconds(20)));
    // Ten times libmosquitto's own window of 20.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(
            (*client)->Publish("totem/v1/st-" + std::to_string(i) + "/totem/desired", "{}", true));
    EXPECT_TRUE(WaitFor([&] { return broker.Publishes() == 200; }, std::chrono::seconds(20)))
        << broker.Publishes() << " sent before any acknowledgement";
    EXPECT_EQ((*client)->Unacknowledged().size(), 200u);
    (*client)->Stop({}, std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace totem::testing
