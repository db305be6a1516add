// libmosquitto with OpenSSL in a Windows process, against the private broker
// scripts/test-win-deps.sh starts on loopback: TLS with the broker's own
// authority, one message there and back; and a broker whose certificate
// another authority signed is refused.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const char* const kTopic = "totem/v1/windeps/smoke";
const char* const kPayload = "SP98 1.859";

// What the test driver says: the broker's TLS port and the authorities'
// files, as Windows paths.
std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What the client's network thread saw, for the test's thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int connack = -1;   // the CONNACK's code, once it came
    int loopError = 0;  // what ended the network thread, if something did
    bool subscribed = false;
    std::string payload;

    template <typename F>
    bool WaitUntil(F done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return done(*this); });
    }
    template <typename F>
    void Update(F change) {
        std::lock_guard lock(mutex);
        change(*this);
        changed.notify_all();
    }
};

Seen& SeenBy(void* obj) { return *static_cast<Seen*>(obj); }

// A client run as the fleet binding runs one: its own network thread calls
// mosquitto_loop, other threads publish (the library's locks at work).
class Client {
public:
    Client(const std::string& id, Seen& seen) : seen_(seen) {
        static const int initialised = mosquitto_lib_init();  // once a process
        (void)initialised;
        mosq_ = mosquitto_new(id.c_str(), true, &seen);
        if (!mosq_) return;
        mosquitto_threaded_set(mosq_, true);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* obj, int rc) {
            SeenBy(obj).Update([rc](Seen& s) { s.connack = rc; });
            if (rc == 0) mosquitto_subscribe(m, nullptr, kTopic, 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* obj, int, int, const int*) {
            SeenBy(obj).Update([](Seen& s) { s.subscribed = true; });
        });
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* obj, const mosquitto_message* msg) {
                const std::string payload(static_cast<const char*>(msg->payload), msg->payloadlen);
                SeenBy(obj).Update([&](Seen& s) { s.payload = payload; });
            });
    }
    ~Client() {
        stop_ = true;
        if (network_.joinable()) network_.join();
        if (mosq_) {
            mosquitto_disconnect(mosq_);
            mosquitto_destroy(mosq_);
        }
    }
    mosquitto* get() const { return mosq_; }

    // TLS 1.2 at least, the broker's certificate checked against `caFile`.
    int UseTls(const std::string& caFile) {
        const int rc = mosquitto_tls_set(mosq_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        return rc == MOSQ_ERR_SUCCESS ? mosquitto_tls_opts_set(mosq_, 1, "tlsv1.2", nullptr) : rc;
    }
    // Connects to the test's broker and starts the network thread. The TLS
    // handshake ends here or in the thread, whichever it takes.
    int Connect() {
        const int port = std::atoi(Setting("TOTEM_TEST_MQTT_TLS_PORT").c_str());
        const int rc = mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        if (rc != MOSQ_ERR_SUCCESS) return rc;
        network_ = std::thread([this] {
            int rc = MOSQ_ERR_SUCCESS;
            while (!stop_ && rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(mosq_, 50, 1);
            if (rc != MOSQ_ERR_SUCCESS) seen_.Update([rc](Seen& s) { s.loopError = rc; });
        });
        return MOSQ_ERR_SUCCESS;
    }

private:
    Seen& seen_;
    mosquitto* mosq_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread network_;
};

// One client a test, named after it, on the broker of the test driver.
class Mosquitto : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Setting("TOTEM_TEST_MQTT_TLS_PORT").empty())
            << "run by scripts/test-win-deps.sh";
        ASSERT_NE(client.get(), nullptr);
    }
    Seen seen;
    Client client{::testing::UnitTest::GetInstance()->current_test_info()->name(), seen};
};

TEST_F(Mosquitto, PublishesAndReceivesOverTlsWithTheBrokersAuthority) {
    ASSERT_EQ(client.UseTls(Setting("TOTEM_TEST_CA")), MOSQ_ERR_SUCCESS);
    const int rc = client.Connect();
    ASSERT_EQ(rc, MOSQ_ERR_SUCCESS) << mosquitto_strerror(rc);
    ASSERT_TRUE(seen.WaitUntil([](const Seen& s) { return s.subscribed || s.loopError; }))
        << "no CONNACK and SUBACK";
    EXPECT_EQ(seen.connack, 0);
    EXPECT_EQ(mosquitto_publish(client.get(), nullptr, kTopic,
                                static_cast<int>(std::char_traits<char>::length(kPayload)),
                                kPayload, 1, false),
              MOSQ_ERR_SUCCESS);
    EXPECT_TRUE(seen.WaitUntil([](const Seen& s) { return !s.payload.empty() || s.loopError; }))
        << "nothing came back";
    EXPECT_EQ(seen.payload, kPayload);
    EXPECT_EQ(seen.loopError, 0) << mosquitto_strerror(seen.loopError);
}

TEST_F(Mosquitto, RefusesABrokerCertifiedByAnotherAuthority) {
    // A readable authority's file: what fails is the check of the broker.
    ASSERT_EQ(client.UseTls(Setting("TOTEM_TEST_OTHER_CA")), MOSQ_ERR_SUCCESS);
    int rc = client.Connect();
    if (rc == MOSQ_ERR_SUCCESS) {
        EXPECT_TRUE(seen.WaitUntil([](const Seen& s) { return s.loopError || s.connack >= 0; }));
        rc = seen.loopError;
    }
    EXPECT_EQ(rc, MOSQ_ERR_TLS) << mosquitto_strerror(rc);
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.connack, -1);
}

}  // namespace
