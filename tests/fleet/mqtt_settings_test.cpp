// What is refused before anything goes to the broker.
#include "fleet/mqtt_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent/agent_options.h"

namespace totem::fleet {
namespace {

TEST(MqttUrl, Table) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
        int port;
        bool tls;
    };
    const Case cases[] = {
        {"mqtt://127.0.0.1:1883", "127.0.0.1", 1883, false},
        {"mqtt://broker.example", "broker.example", 1883, false},
        {"mqtts://broker.example", "broker.example", 8883, true},
        {"mqtts://broker.example:18883/", "broker.example", 18883, true},
        {"mqtt://[::1]:1884", "::1", 1884, false},
        {"mqtts://[::1]", "::1", 8883, true},
        {"http://broker", nullptr, 0, false},
        {"mqtt://", nullptr, 0, false},
        {"mqtt://host:", nullptr, 0, false},
        {"mqtt://host:0", nullptr, 0, false},
        {"mqtt://host:65536", nullptr, 0, false},
        {"mqtt://host:18x3", nullptr, 0, false},
        {"mqtt://user@host", nullptr, 0, false},
        {"mqtt://host/topic", nullptr, 0, false},
        {"mqtt://[::1", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        const auto a = ParseMqttUrl(c.url);
        if (c.host == nullptr) {
            EXPECT_FALSE(a.has_value()) << c.url;
            if (!a) {
                EXPECT_FALSE(a.error().words.empty()) << c.url;
            }
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.url << ": " << platform::Said(a.error());
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
        EXPECT_EQ(a->tls, c.tls) << c.url;
    }
}

// How the password file itself is read is the secret files' own test.
TEST(MqttSettings, NoPasswordInTheClearToAnotherMachine) {
    char tmpl[] = "/tmp/totem-pw-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/password";
    std::ofstream(path) << "pw\n";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    MqttSettings s;
    s.username = "st-0001";
    s.passwordFile = path;

    s.url = "mqtt://broker.example";
    auto login = CheckMqttSettings(s);
    ASSERT_FALSE(login);
    EXPECT_NE(platform::Said(login.error()).find("mqtts://"), std::string::npos)
        << platform::Said(login.error());
    s.url = "mqtts://broker.example";
    login = CheckMqttSettings(s);
    ASSERT_TRUE(login) << platform::Said(login.error());
    EXPECT_EQ(login->password, "pw");
    s.url = "mqtt://127.0.0.1:1883";
    login = CheckMqttSettings(s);
    EXPECT_TRUE(login) << platform::Said(login.error());

    s.certFile = "/etc/totem/client.crt";  // without its key
    EXPECT_FALSE(CheckMqttSettings(s));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace totem::fleet

namespace totem::agent {
namespace {

// The refusal, or "" when the text is taken.
std::string Refusal(std::string_view text, AgentConfig& c) {
    const auto r = ParseConfigText(text, "agent.toml", c);
    if (!r) return platform::Said(r.error());
    c = *r;
    return std::string();
}

TEST(AgentMqttSection, ReadsEveryKeyAndRefusesStrangers) {
    AgentConfig c;
    ASSERT_EQ(Refusal(R"([mqtt]
url = "mqtts://broker.example:8883"
station = "st-0001"
username = "st-0001"
password_file = "/etc/totem/mqtt-password"
ca_file = "/etc/totem/ca.crt"
cert_file = "/etc/totem/st.crt"
key_file = "/etc/totem/st.key"
)",
                      c),
              "");
    EXPECT_EQ(c.mqtt.url, "mqtts://broker.example:8883");
    EXPECT_EQ(c.mqtt.station, "st-0001");
    EXPECT_EQ(c.mqtt.username, "st-0001");
    EXPECT_EQ(c.mqtt.passwordFile, "/etc/totem/mqtt-password");
    EXPECT_EQ(c.mqtt.caFile, "/etc/totem/ca.crt");
    EXPECT_EQ(c.mqtt.certFile, "/etc/totem/st.crt");
    EXPECT_EQ(c.mqtt.keyFile, "/etc/totem/st.key");

    AgentConfig bad;
    EXPECT_EQ(Refusal("[mqtt]\nurl = \"mqtt://127.0.0.1\"\npasword_file = \"x\"\n", bad),
              "agent.toml:3: clé inconnue « pasword_file » dans [mqtt]");
    EXPECT_EQ(Refusal("[mqtt]\nstation = 12\n", bad),
              "agent.toml:2: « station » doit être un texte");
    EXPECT_EQ(Refusal("mqtt = \"mqtt://127.0.0.1\"\n", bad),
              "agent.toml:1: « mqtt » doit être une table [mqtt]");
}

}  // namespace
}  // namespace totem::agent

namespace totem::agent {
namespace {

TEST(AgentMqttOptions, EachKeyOfTheSectionIsAnOption) {
    const auto o = ReadAgentOptions(
        {"--display", "totem=/dev/null", "--mqtt-url", "mqtts://broker.example", "--station",
         "st-0002", "--mqtt-username", "st-0002", "--mqtt-password-file", "/etc/totem/pw",
         "--mqtt-ca-file", "/etc/totem/ca.crt", "--mqtt-cert-file", "/etc/totem/st.crt",
         "--mqtt-key-file", "/etc/totem/st.key"});
    ASSERT_TRUE(o.has_value()) << platform::Said(o.error());
    const MqttConfig& m = o->config.mqtt;
    EXPECT_EQ(m.url, "mqtts://broker.example");
    EXPECT_EQ(m.station, "st-0002");
    EXPECT_EQ(m.username, "st-0002");
    EXPECT_EQ(m.passwordFile, "/etc/totem/pw");
    EXPECT_EQ(m.caFile, "/etc/totem/ca.crt");
    EXPECT_EQ(m.certFile, "/etc/totem/st.crt");
    EXPECT_EQ(m.keyFile, "/etc/totem/st.key");
}

}  // namespace
}  // namespace totem::agent
