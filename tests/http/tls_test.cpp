// The server over TLS: a client that checks the certificate is served as
// over plain HTTP, while one that speaks plain HTTP or never shakes hands is
// closed within the header time; files it cannot use are refused by name.
#include "http/tls.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/http/raw_client.h"
#include "tests/ports_home.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;

// A certificate for 127.0.0.1 and its key, made by openssl for the test.
struct Certificate {
    explicit Certificate(const std::string& dir, const std::string& name)
        : cert(dir + "/" + name + ".crt"), key(dir + "/" + name + ".key") {
        const std::string command = std::string(OPENSSL) +
                                    " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                                    "-nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    key + " -out " + cert + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string cert, key;
};

class TlsServed : public ::testing::Test {
protected:
    void SetUp() override {
        auto tls = http::LoadTlsContext(certificate.cert, certificate.key);
        ASSERT_TRUE(tls) << tls.error();
        auto s = http::ListenTls(
            "127.0.0.1", 0, Limits(),
            [this](http::Request req, http::Reply reply) {
                ++handled;
                http::Response r;
                r.body = req.method + " " + req.path + " from " + req.remote;
                r.Set("Content-Type", "text/plain");
                reply(std::move(r));
            },
            [](int status) {
                http::Response r;
                r.status = status;
                return r;
            },
            *tls);
        ASSERT_TRUE(s);
        server = std::move(*s);
        thread = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        if (!server) return;
        server->Stop();
        thread.join();
    }
    virtual http::Limits Limits() const {
        http::Limits limits;
        limits.headerTime = 1000ms;
        return limits;
    }

    TempDir dir;
    Certificate certificate{dir.Path().string(), "office"};
    std::atomic<int> handled{0};
    std::unique_ptr<http::Server> server;
    std::thread thread;
};

TEST_F(TlsServed, AnswersAClientThatChecksItsCertificate) {
    httplib::SSLClient client("127.0.0.1", server->Port());
    client.set_ca_cert_path(certificate.cert.c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    for (const char* path : {"/a", "/b"}) {  // twice over one connection
        const auto r = client.Get(path);
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, std::string("GET ") + path + " from 127.0.0.1");
    }

    // A certificate it does not trust: no request reaches the handler.
    Certificate other(dir.Path().string(), "other");
    httplib::SSLClient doubting("127.0.0.1", server->Port());
    doubting.set_ca_cert_path(other.cert.c_str());
    doubting.enable_server_certificate_verification(true);
    EXPECT_FALSE(doubting.Get("/c"));
    EXPECT_EQ(handled.load(), 2);
}

TEST_F(TlsServed, ClosesPlainHttpAndSilentClientsWithinTheHeaderTime) {
    RawConnection plain(server->Port());
    ASSERT_TRUE(plain.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    RawConnection silent(server->Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(plain.ClosedWithin(5s));
    EXPECT_TRUE(silent.ClosedWithin(5s));
    // The silent one waited its header time, and not much more.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(handled.load(), 0);
}

// Full of connections that never shake hands: the one silent longest makes
// room for a client that does.
class TlsServedFull : public TlsServed {
protected:
    http::Limits Limits() const override {
        http::Limits limits;
        limits.connections = 4;
        return limits;
    }
};

TEST_F(TlsServedFull, ASilentConnectionMakesRoomForAClient) {
    std::vector<RawConnection> silent;
    for (int i = 0; i < 4; ++i) silent.emplace_back(server->Port());
    httplib::SSLClient client("127.0.0.1", server->Port());
    client.set_ca_cert_path(certificate.cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto r = client.Get("/in");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(silent.front().ClosedWithin(2s));  // its header time is 10 s
}

TEST(TlsFiles, AreRefusedWithTheFileAndTheReason) {
    TempDir dir;
    const Certificate a(dir.Path().string(), "a"), b(dir.Path().string(), "b");
    struct Case {
        std::string cert, key, says;
    };
    const Case cases[] = {
        {dir.Path().string() + "/none.crt", a.key, "none.crt : certificat illisible"},
        {a.cert, dir.Path().string() + "/none.key", "none.key : clé illisible"},
        {a.key, a.key, "a.key : certificat illisible"},
        {a.cert, b.key, "b.key : cette clé n'est pas celle du certificat"},
    };
    for (const auto& c : cases) {
        const auto tls = http::LoadTlsContext(c.cert, c.key);
        ASSERT_FALSE(tls) << c.says;
        EXPECT_NE(tls.error().find(c.says), std::string::npos) << tls.error();
    }
    EXPECT_TRUE(http::LoadTlsContext(a.cert, a.key));
}

}  // namespace
}  // namespace totem::testing
