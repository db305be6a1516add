// The server over TLS: a client that checks the certificate is served as
// over plain HTTP, while one that speaks plain HTTP or never shakes hands is
// closed within the header time; files it cannot use are refused by name;
// only TLS 1.3 and TLS 1.2's ephemeral AEAD suites are accepted, and every
// answer carries Strict-Transport-Security.
#include "http/tls.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "tests/http/raw_client.h"
#include "tests/ports_home.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;

// A certificate for 127.0.0.1 and its key, made by openssl for the test.
struct Certificate {
    explicit Certificate(const std::string& dir, const std::string& name,
                         const std::string& keyType = "ec -pkeyopt ec_paramgen_curve:P-256")
        : cert(dir + "/" + name + ".crt"), key(dir + "/" + name + ".key") {
        const std::string command = std::string(OPENSSL) + " req -x509 -newkey " + keyType +
                                    " -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    key + " -out " + cert + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string cert, key;
};

class TlsServed : public ::testing::Test {
protected:
    void SetUp() override { Serve(certificate); }
    void Serve(const Certificate& served) {
        auto tls = http::LoadTlsContext(served.cert, served.key);
        ASSERT_TRUE(tls) << platform::Said(tls.error());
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

    // Declared before the certificate, whose initializer uses its path.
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
        EXPECT_EQ(r->get_header_value("Strict-Transport-Security"), "max-age=63072000");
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
    // The two waits run one after the other against the same start, so the time checked below
    // covers both.
    EXPECT_TRUE(silent.ClosedWithin(5s));
    // The silent one waited its header time, and not much more.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(handled.load(), 0);
}

// Whether `openssl s_client` completes a handshake offering only `cipher`
// (a TLS 1.2 suite) or only TLS 1.3.
bool Accepts(int port, const std::string& protocol, const std::string& cipher = {}) {
    const std::string command =
        std::string(OPENSSL) + " s_client -connect 127.0.0.1:" + std::to_string(port) + " " +
        protocol + (cipher.empty() ? "" : " -cipher " + cipher + ":@SECLEVEL=0") +
        " </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Every TLS 1.2 suite this openssl knows, each offered alone, for a
// certificate of each kind.
TEST_F(TlsServed, AcceptsOnlyEphemeralAeadSuitesOnTls12) {
    FILE* list = ::popen(
        (std::string(OPENSSL) + " ciphers -tls1_2 'ALL:COMPLEMENTOFALL:@SECLEVEL=0' 2>/dev/null")
            .c_str(),
        "r");
    ASSERT_NE(list, nullptr);
    std::string names;
    for (char buffer[512]; std::fgets(buffer, sizeof buffer, list);) names += buffer;
    ::pclose(list);
    std::vector<std::string> suites;
    for (std::size_t start = 0; start < names.size();) {
        const auto end = names.find_first_of(":\n", start);
        const std::string name = names.substr(start, end - start);
        if (!name.empty() && name.rfind("TLS_", 0) != 0) suites.push_back(name);
        start = end == std::string::npos ? names.size() : end + 1;
    }
    ASSERT_GT(suites.size(), 20u) << names;  // CBC ones among them
    EXPECT_NE(std::find(suites.begin(), suites.end(), "ECDHE-ECDSA-AES128-SHA"), suites.end());

    const Certificate rsa(dir.Path().string(), "rsa", "rsa:2048");
    const std::map<std::string, std::set<std::string>> expected{
        {"ec",
         {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
          "ECDHE-ECDSA-CHACHA20-POLY1305"}},
        {"rsa",
         {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384",
          "ECDHE-RSA-CHACHA20-POLY1305"}}};
    for (const auto& [kind, aead] : expected) {
        if (kind == "rsa") {
            TearDown();
            Serve(rsa);
        }
        std::set<std::string> accepted;
        for (const auto& suite : suites)
            if (Accepts(server->Port(), "-tls1_2", suite)) accepted.insert(suite);
        EXPECT_EQ(accepted, aead) << kind;
        EXPECT_TRUE(Accepts(server->Port(), "-tls1_3")) << kind;
        EXPECT_FALSE(Accepts(server->Port(), "-tls1_1", "ALL")) << kind;
    }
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
        const std::string said = platform::Said(tls.error());
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_TRUE(http::LoadTlsContext(a.cert, a.key));
}

}  // namespace
}  // namespace totem::testing
