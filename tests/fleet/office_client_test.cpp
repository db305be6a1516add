// totem-fleet's way through head office: each failure with the code its
// caller acts on (nothing sent, no answer, the office said no), the office
// played by cpp-httplib's server on loopback.
#include "fleet/office_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "process.h"

namespace totem::testing {
namespace {

using fleet::Code;

constexpr const char* kJson = "application/json";

// Answers the session, the login with `loginStatus`, and refuses every
// proposal as a role without the right would be.
class FakeOffice {
public:
    explicit FakeOffice(int loginStatus) {
        server_.Get("/api/v1/session", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(R"({"csrf":"jeton"})", kJson);
        });
        server_.Post("/api/v1/login", [loginStatus](const httplib::Request&, httplib::Response& r) {
            r.status = loginStatus;
            r.set_content(
                loginStatus == 200 ? R"({"csrf":"jeton"})" : R"({"message":"mot de passe refusé"})",
                kJson);
        });
        server_.Post("/api/v1/proposals", [](const httplib::Request&, httplib::Response& r) {
            r.status = 403;
            r.set_content(R"({"message":"réservé aux auteurs"})", kJson);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        WaitUntil([this] { return server_.is_running(); });
    }
    ~FakeOffice() {
        server_.stop();
        serving_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

TEST(OfficeClient, EachFailureOfTheLoginHasItsCode) {
    TempDir dir;
    const std::string d = dir.Path().string();
    WriteFile(d + "/password", "pw\n", 0600);
    FakeOffice refusing(403);
    const RefusingPort closed;
    const std::string nobody = "127.0.0.1:" + std::to_string(closed.Port());
    struct Case {
        const char* name;
        fleet::OfficeSettings settings;
        Code code;
        std::string says;
    };
    const Case cases[] = {
        {"no password file", {"http://" + nobody, "ana", d + "/absent", ""}, Code::Invalid, ""},
        {"not an office's URL", {"ftp://" + nobody, "ana", d + "/password", ""}, Code::Invalid, ""},
        {"nothing listens",
         {"http://" + nobody, "ana", d + "/password", ""},
         Code::Unreachable,
         "http://" + nobody + " : "},
        {"authorities unreadable",
         {"https://" + nobody, "ana", d + "/password", d + "/absent.pem"},
         Code::Invalid,
         "absent.pem"},
        {"login refused",
         {refusing.Url(), "ana", d + "/password", ""},
         Code::Refused,
         refusing.Url() + " : le siège a refusé : mot de passe refusé (HTTP 403)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto client = fleet::OfficeClient::Connect(c.settings);
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().code, c.code) << platform::Said(client.error());
        EXPECT_NE(platform::Said(client.error()).find(c.says), std::string::npos)
            << platform::Said(client.error());
    }
}

TEST(OfficeClient, AProposalTheFormCannotCarryIsNotSentAndTheOfficesNoIsRefused) {
    TempDir dir;
    const std::string d = dir.Path().string();
    WriteFile(d + "/password", "pw\n", 0600);
    FakeOffice office(200);
    auto client = fleet::OfficeClient::Connect({office.Url(), "ana", d + "/password", ""});
    ASSERT_TRUE(client) << platform::Said(client.error());

    wire::DesiredSet blank;
    blank.prices[0] = "";
    const auto notSent = (*client)->Propose("toutes", "totem", blank);
    ASSERT_FALSE(notSent);
    EXPECT_EQ(notSent.error().code, Code::Invalid) << platform::Said(notSent.error());

    wire::DesiredSet set;
    set.prices[0] = "1,899";
    const auto refused = (*client)->Propose("toutes", "totem", set);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::Refused);
    EXPECT_EQ(platform::Said(refused.error()),
              "le siège a refusé : réservé aux auteurs (HTTP 403)");
}

}  // namespace
}  // namespace totem::testing
