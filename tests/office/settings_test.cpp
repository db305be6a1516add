// [office] read from TOML: what each key takes, and every refusal with its
// line and reason.
#include "office/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace totem::office {
namespace {

// The text below gives keys values that differ from the defaults KeepTheSafeDefaults checks:
// offline_after is 15 minutes against 10, max_displays 4 against 16. A key the parser accepted but
// did not store would therefore show up here. Keep that difference when changing a default.
TEST(Settings, ReadsEveryKey) {
    OfficeSettings s;
    const auto r = ParseSettingsText(R"(
[office]
listen = "0.0.0.0:8443"
tls_cert_file = "/etc/totem/office.crt"
tls_key_file = "/etc/totem/office.key"
host_names = ["siege.example.fr", "10.0.0.5"]
users_file = "/srv/users"
state_dir = "/srv/state"
approval = "au-dela"
approval_max_stations = 25
approval_max_move_percent = 2.5
offline_after = "15min"
converge_within = "90s"
gap_to_median_percent = 3
median_move_percent = 1.5
webhook_url = "https://relais.example.fr/totem"
webhook_secret_file = "/etc/totem/webhook.secret"
max_displays = 4

[office.mqtt]
url = "mqtts://courtier.example.fr"
username = "siege"
password_file = "/etc/totem/siege.password"
ca_file = "/etc/totem/ca.crt"
)",
                                     "office.toml", s);
    // The streamed error is evaluated only when the assertion fails, so error() is never read on a
    // successful result.
    ASSERT_TRUE(r) << r.error().words;
    EXPECT_EQ(s.listen, "0.0.0.0:8443");
    EXPECT_EQ(s.tlsKeyFile, "/etc/totem/office.key");
    EXPECT_EQ(s.hostNames, (std::vector<std::string>{"siege.example.fr", "10.0.0.5"}));
    EXPECT_EQ(s.usersFile, "/srv/users");
    EXPECT_EQ(s.stateDir, "/srv/state");
    EXPECT_EQ(s.approval.mode, ApprovalMode::Beyond);
    EXPECT_EQ(s.approval.maxStations, 25);
    // The percentage is kept as a whole number of hundredths of a percent: 2.5 in the file becomes
    // 250.
    EXPECT_EQ(s.approval.maxMoveBasisPoints, 250);
    EXPECT_EQ(s.alerts.offlineAfter, std::chrono::minutes(15));
    EXPECT_EQ(s.alerts.convergeWithin, std::chrono::seconds(90));
    // These two percentages are kept as fractions instead: 3 becomes 0.03 and 1.5 becomes 0.015.
    // The comparison allows the last-bit rounding that a division by 100 can leave.
    EXPECT_DOUBLE_EQ(s.alerts.gapToMedian, 0.03);
    EXPECT_DOUBLE_EQ(s.alerts.medianMove, 0.015);
    EXPECT_EQ(s.webhookSecretFile, "/etc/totem/webhook.secret");
    EXPECT_EQ(s.intake.maxDisplays, 4u);
    EXPECT_EQ(s.mqtt.url, "mqtts://courtier.example.fr");
    EXPECT_EQ(s.mqtt.passwordFile, "/etc/totem/siege.password");
    EXPECT_EQ(s.mqtt.caFile, "/etc/totem/ca.crt");
}

// Only the table header is given, so each value checked is what remains when its key is absent.
// The header is still required: the Empty case below shows that a text without it is refused.
TEST(Settings, KeepTheSafeDefaults) {
    OfficeSettings s;
    ASSERT_TRUE(ParseSettingsText("[office]\n", "office.toml", s));
    EXPECT_EQ(s.listen, "127.0.0.1:8431");
    EXPECT_EQ(s.approval.mode, ApprovalMode::Always);
    EXPECT_EQ(s.alerts.offlineAfter, std::chrono::minutes(10));
    EXPECT_EQ(s.alerts.convergeWithin, std::chrono::minutes(5));
    EXPECT_DOUBLE_EQ(s.alerts.gapToMedian, 0.05);
    EXPECT_DOUBLE_EQ(s.alerts.medianMove, 0.02);
    EXPECT_EQ(s.mqtt.url, "mqtt://127.0.0.1:1883");
    // With no webhook address, the rule that pairs it with its secret is met by having neither.
    EXPECT_TRUE(s.webhookUrl.empty());
    EXPECT_EQ(s.intake.maxDisplays, 16u);
}

// One text to refuse. The name ends up in the test's own name, so it must be unique in the table
// and hold only letters and digits.
struct Refused {
    const char* name;
    const char* text;
    const char* error;  // the start of the message
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of Refused.
// Without it, a case is printed as raw bytes.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedSettings : public ::testing::TestWithParam<Refused> {};

// Each case starts from fresh settings, so nothing carries over from one refusal to the next.
TEST_P(RefusedSettings, NameTheLineAndTheReason) {
    OfficeSettings s;
    const auto r = ParseSettingsText(GetParam().text, "office.toml", s);
    ASSERT_FALSE(r);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The file name, the line number if there is one and the first words are fixed, while
    // the rest of the message may change freely.
    EXPECT_EQ(r.error().words.rfind(GetParam().error, 0), 0u) << r.error().words;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSettings,
    ::testing::Values(
        Refused{"NotToml", "[office\n", "office.toml:1: "},
        Refused{"NoOfficeTable", "[mqtt]\nurl = \"mqtt://x\"\n",
                "office.toml:1: clé inconnue « mqtt »"},
        Refused{"Empty", "", "office.toml: pas de table [office]"},
        Refused{"UnknownKey", "[office]\nlisten = \"127.0.0.1:1\"\nlistn = \"x\"\n",
                "office.toml:3: clé inconnue « listn »"},
        Refused{"UnknownMqttKey", "[office.mqtt]\nstation = \"st-1\"\n",
                "office.toml:2: clé inconnue « station » dans [office.mqtt]"},
        Refused{"NumberForText", "[office]\nusers_file = 3\n",
                "office.toml:2: « users_file » doit être un texte"},
        Refused{"UnknownApproval", "[office]\napproval = \"parfois\"\n",
                "office.toml:2: « approval »"},
        Refused{"NegativeStations", "[office]\napproval_max_stations = -1\n",
                "office.toml:2: « approval_max_stations »"},
        Refused{"ZeroPercent", "[office]\napproval_max_move_percent = 0\n",
                "office.toml:2: « approval_max_move_percent »"},
        Refused{"TextPercent", "[office]\napproval_max_move_percent = \"3\"\n",
                "office.toml:2: « approval_max_move_percent »"},
        Refused{"GapOverAHundred", "[office]\ngap_to_median_percent = 101\n",
                "office.toml:2: « gap_to_median_percent » doit être un nombre de 0 à 100"},
        Refused{"MoveOfNothing", "[office]\nmedian_move_percent = 0\n",
                "office.toml:2: « median_move_percent » doit être un nombre de 0 à 100"},
        Refused{"HostNamesNotAList", "[office]\nhost_names = \"siege.example.fr\"\n",
                "office.toml:2: « host_names » est une liste de noms"},
        Refused{"HostNameWithPort", "[office]\nhost_names = [\"siege.example.fr:8443\"]\n",
                "office.toml:2: « host_names » est une liste de noms"},
        Refused{"NoDisplays", "[office]\nmax_displays = 0\n", "office.toml:2: « max_displays »"},
        Refused{"DurationWithoutUnit", "[office]\noffline_after = \"10\"\n",
                "office.toml:2: « offline_after » doit être une durée"},
        Refused{"DurationAsNumber", "[office]\nconverge_within = 300\n",
                "office.toml:2: « converge_within » doit être un texte"},
        // Cross-key rules, after the file is read.
        Refused{"PlainHttpOffLoopback", "[office]\nlisten = \"0.0.0.0:8431\"\n",
                "office.toml: refus d'écouter en clair sur 0.0.0.0"},
        Refused{"OffLoopbackWithoutNames",
                "[office]\nlisten = \"0.0.0.0:8443\"\ntls_cert_file = \"c.pem\"\n"
                "tls_key_file = \"k.pem\"\n",
                "office.toml: sur 0.0.0.0, donnez host_names"},
        Refused{"CertificateWithoutKey",
                "[office]\nlisten = \"10.0.0.1:8431\"\ntls_cert_file = \"c.pem\"\n",
                "office.toml: le certificat et sa clé vont ensemble"},
        Refused{"BadListen", "[office]\nlisten = \"localhost:8431\"\n",
                "office.toml: adresse d'écoute invalide"},
        Refused{"RelativeStateDir", "[office]\nstate_dir = \"state\"\n",
                "office.toml: « state_dir » doit être un chemin absolu"},
        Refused{"BadBrokerUrl", "[office.mqtt]\nurl = \"tcp://x\"\n",
                "office.toml: l'adresse du courtier"},
        Refused{"WebhookWithoutSecret", "[office]\nwebhook_url = \"https://x.fr/\"\n",
                "office.toml: le webhook et son secret vont ensemble"},
        Refused{"BadWebhookUrl",
                "[office]\nwebhook_url = \"https://u:p@x.fr/\"\nwebhook_secret_file = \"s\"\n",
                "office.toml: l'adresse du webhook ne doit pas contenir"}),
    [](const auto& info) { return info.param.name; });

// The example the package installs is read as it is, with its safe values.
TEST(Settings, TheInstalledExampleIsReadAsItIs) {
    // If the file cannot be opened, the text stays empty and is refused for lack of an [office]
    // table, so a moved example fails the test instead of passing unnoticed.
    std::ifstream in(TOTEM_SOURCE_DIR "/res/systemd/office.toml");
    std::ostringstream text;
    text << in.rdbuf();
    OfficeSettings s;
    const auto r = ParseSettingsText(text.str(), "office.toml", s);
    ASSERT_TRUE(r) << r.error().words;
    EXPECT_EQ(s.listen, "127.0.0.1:8431");
    EXPECT_EQ(s.approval.mode, ApprovalMode::Always);
    EXPECT_EQ(s.mqtt.passwordFile, "/run/credentials/totem-office.service/mqtt-password");
}

// CheckSettings is called directly on settings filled by hand, without any TOML. The same object
// is kept throughout, so each step adds to the previous one.
TEST(Settings, AllowPlainHttpOnLoopbackOnly) {
    OfficeSettings s;
    for (const char* listen : {"127.0.0.1:8431", "127.10.0.1:0"}) {
        s.listen = listen;
        EXPECT_TRUE(CheckSettings(s)) << listen;
    }
    // A private network address is not loopback, so plain HTTP is refused there as well.
    s.listen = "192.168.1.10:8431";
    EXPECT_FALSE(CheckSettings(s));
    s.tlsCertFile = "/etc/totem/office.crt";
    s.tlsKeyFile = "/etc/totem/office.key";
    // The names complete the set: a certificate and key without them are still refused off
    // loopback, as OffLoopbackWithoutNames shows.
    s.hostNames = {"siege.example.fr"};
    EXPECT_TRUE(CheckSettings(s));
}

// An empty optional means the text is refused. The unit must follow the digits directly, with no
// space, sign or decimal point.
TEST(Durations, TakeAWholeNumberAndAUnit) {
    using std::chrono::seconds;
    // The unit j counts days, so 2j is 2 × 86400 = 172800 seconds. 366j is still accepted and 367j
    // is not, while zero is refused. Minutes are written min, and m alone is no unit. The
    // eleven-digit count must be refused too, not wrapped round to a small duration that would
    // pass.
    const std::pair<const char*, std::optional<seconds>> cases[] = {
        {"90s", seconds(90)},    {"10min", seconds(600)},        {"1h", seconds(3600)},
        {"2j", seconds(172800)}, {"366j", seconds(366 * 86400)}, {"367j", std::nullopt},
        {"0s", std::nullopt},    {"10", std::nullopt},           {"min", std::nullopt},
        {"1.5h", std::nullopt},  {"10 min", std::nullopt},       {"-1s", std::nullopt},
        {"10m", std::nullopt},   {"99999999999s", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ParseDuration(text), want) << text;
}

}  // namespace
}  // namespace totem::office
