// Each missing file head office reads at its start is named with the step
// that makes it: the copy systemd hands the service, the rest.
#include "office/secret_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace totem::office {
namespace {

struct Missing {
    const char* name;
    std::string path;  // the one file not there; empty: all are
    std::vector<std::string> says;
    int err = ENOENT;  // what looking it up gives
};

void PrintTo(const Missing& m, std::ostream* os) { *os << m.name; }

class MissingFile : public ::testing::TestWithParam<Missing> {};

OfficeSettings EverySecret() {
    OfficeSettings s;
    s.mqtt.username = "siege";
    s.mqtt.passwordFile = "/run/credentials/totem-office.service/mqtt-password";
    s.tlsCertFile = "/etc/totem/office.crt";
    s.tlsKeyFile = "/run/credentials/totem-office.service/tls-key";
    s.webhookUrl = "https://relais.exemple.fr/totem";
    s.webhookSecretFile = "/run/credentials/totem-office.service/webhook-secret";
    s.metricsTokenFile = "/run/credentials/other.service/token";
    return s;
}

TEST_P(MissingFile, IsNamedWithTheStepThatMakesIt) {
    const Missing& m = GetParam();
    const auto r = CheckFilesPresent(EverySecret(), [&](const std::string& p) {
        return m.path.empty() || p == m.path ? m.err : 0;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().words.rfind(m.path.empty() ? EverySecret().mqtt.passwordFile : m.path, 0),
              0u)
        << r.error().words;
    for (const auto& piece : m.says)
        EXPECT_NE(r.error().words.find(piece), std::string::npos)
            << r.error().words << "\nwants: " << piece;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingFile,
    ::testing::Values(
        Missing{"BrokerPassword",
                "/run/credentials/totem-office.service/mqtt-password",
                {" : absent ; ", "LoadCredential=mqtt-password:/etc/totem/office-mqtt.password",
                 "install -m 0600 /dev/stdin /etc/totem/office-mqtt.password", kSetupGuide}},
        Missing{"TlsKey",
                "/run/credentials/totem-office.service/tls-key",
                {"LoadCredential=tls-key:/etc/totem/office.key de totem-office.service",
                 "install -m 0600 office.key /etc/totem/office.key"}},
        Missing{"WebhookSecret",
                "/run/credentials/totem-office.service/webhook-secret",
                {"install -m 0600 /dev/stdin /etc/totem/office-webhook.secret"}},
        Missing{"UnknownCredential",
                "/run/credentials/other.service/token",
                {"LoadCredential=token:… de other.service"}},
        // systemd hides /run/credentials from a service it gave no credential.
        Missing{"NoCredentialAtAll",
                "/run/credentials/totem-office.service/mqtt-password",
                {" : absent ; systemd l'y copie de /etc/totem/office-mqtt.password"},
                EACCES},
        Missing{"Certificate", "/etc/totem/office.crt", {" : absent ; voir ", kSetupGuide}},
        Missing{"InAFolderThatIsAFile", "/etc/totem/office.crt", {" : absent"}, ENOTDIR},
        // Several missing: the broker's password first, as the setup writes it.
        Missing{"AllOfThem", "", {"mqtt-password : absent"}}),
    [](const auto& info) { return info.param.name; });

TEST(MissingFile, NoneMissingAndNoneNamedAreNotAsked) {
    std::set<std::string> asked;
    EXPECT_TRUE(CheckFilesPresent(EverySecret(), [&](const std::string& p) {
        asked.insert(p);
        return 0;
    }));
    EXPECT_EQ(asked.size(), 5u);
    asked.clear();
    // The defaults name no secret; the users file may be missing.
    EXPECT_TRUE(CheckFilesPresent(OfficeSettings{}, [&](const std::string& p) {
        asked.insert(p);
        return ENOENT;
    }));
    EXPECT_TRUE(asked.empty());
}

// A file there but refused is its reader's to say (« lecture refusée »).
TEST(MissingFile, ARefusalOutsideTheCredentialsIsNotAbsent) {
    const auto r = CheckFilesPresent(EverySecret(), [](const std::string& p) {
        return p == "/etc/totem/office.crt" ? EACCES : 0;
    });
    EXPECT_TRUE(r) << r.error().words;
}

}  // namespace
}  // namespace totem::office
