// What is refused before anything goes to the broker.
#include "fleet/mqtt_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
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
        std::string error;
        const auto a = ParseMqttUrl(c.url, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(a.has_value()) << c.url;
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.url << ": " << error;
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
        EXPECT_EQ(a->tls, c.tls) << c.url;
    }
}

class PasswordFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/totem-pw-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/password";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    void Write(const std::string& text, mode_t mode) {
        std::ofstream(path_) << text;
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    }
    std::string dir_, path_;
};

TEST_F(PasswordFile, OwnerOnlyIsTakenOthersAreRefusedWithoutShowingIt) {
    Write("s3cret-pw\nsecond line\n", 0600);
    std::string error;
    EXPECT_EQ(ReadPasswordFile(path_, error), "s3cret-pw");
    Write("s3cret-pw\n", 0400);
    EXPECT_EQ(ReadPasswordFile(path_, error), "s3cret-pw");

    for (mode_t mode : {0640, 0604, 0644}) {
        Write("s3cret-pw\n", mode);
        error.clear();
        EXPECT_FALSE(ReadPasswordFile(path_, error).has_value()) << std::oct << mode;
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    Write("\n", 0600);
    EXPECT_FALSE(ReadPasswordFile(path_, error).has_value());
}

TEST_F(PasswordFile, WhatIsNotAFileIsRefusedInFrenchAtOnce) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* says;
    };
    // A FIFO nobody writes to would hold the start for ever.
    for (const auto& c : {Case{dir_ + "/missing", "fichier introuvable"},
                          Case{dir_, "n'est pas un fichier ordinaire"},
                          Case{fifo, "n'est pas un fichier ordinaire"}}) {
        std::string error;
        EXPECT_FALSE(ReadPasswordFile(c.path, error).has_value()) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find("No such"), std::string::npos) << error;
    }
    ::unlink(fifo.c_str());
}

TEST_F(PasswordFile, NoPasswordInTheClearToAnotherMachine) {
    Write("pw\n", 0600);
    MqttSettings s;
    s.username = "st-0001";
    s.passwordFile = path_;
    BrokerAddress address;
    std::string password, error;

    s.url = "mqtt://broker.example";
    EXPECT_FALSE(CheckMqttSettings(s, address, password, error));
    EXPECT_NE(error.find("mqtts://"), std::string::npos) << error;
    s.url = "mqtts://broker.example";
    EXPECT_TRUE(CheckMqttSettings(s, address, password, error)) << error;
    EXPECT_EQ(password, "pw");
    s.url = "mqtt://127.0.0.1:1883";
    EXPECT_TRUE(CheckMqttSettings(s, address, password, error)) << error;

    s.certFile = "/etc/totem/client.crt";  // without its key
    EXPECT_FALSE(CheckMqttSettings(s, address, password, error));
}

}  // namespace
}  // namespace totem::fleet

namespace totem::agent {
namespace {

TEST(AgentMqttSection, ReadsEveryKeyAndRefusesStrangers) {
    AgentConfig c;
    ASSERT_EQ(ParseConfigText(R"([mqtt]
url = "mqtts://broker.example:8883"
station = "st-0001"
username = "st-0001"
password_file = "/etc/totem/mqtt-password"
ca_file = "/etc/totem/ca.crt"
cert_file = "/etc/totem/st.crt"
key_file = "/etc/totem/st.key"
)",
                              "agent.toml", c),
              "");
    EXPECT_EQ(c.mqtt.url, "mqtts://broker.example:8883");
    EXPECT_EQ(c.mqtt.station, "st-0001");
    EXPECT_EQ(c.mqtt.username, "st-0001");
    EXPECT_EQ(c.mqtt.passwordFile, "/etc/totem/mqtt-password");
    EXPECT_EQ(c.mqtt.caFile, "/etc/totem/ca.crt");
    EXPECT_EQ(c.mqtt.certFile, "/etc/totem/st.crt");
    EXPECT_EQ(c.mqtt.keyFile, "/etc/totem/st.key");

    AgentConfig bad;
    EXPECT_EQ(ParseConfigText("[mqtt]\nurl = \"mqtt://127.0.0.1\"\npasword_file = \"x\"\n",
                              "agent.toml", bad),
              "agent.toml:3: clé inconnue « pasword_file » dans [mqtt]");
    EXPECT_EQ(ParseConfigText("[mqtt]\nstation = 12\n", "agent.toml", bad),
              "agent.toml:2: « station » doit être un texte");
    EXPECT_EQ(ParseConfigText("mqtt = \"mqtt://127.0.0.1\"\n", "agent.toml", bad),
              "agent.toml:1: « mqtt » doit être une table [mqtt]");
}

}  // namespace
}  // namespace totem::agent

namespace totem::agent {
namespace {

TEST(AgentMqttOptions, EachKeyOfTheSectionIsAnOption) {
    std::string error;
    const auto o = ReadAgentOptions(
        {"--display", "totem=/dev/null", "--mqtt-url", "mqtts://broker.example", "--station",
         "st-0002", "--mqtt-username", "st-0002", "--mqtt-password-file", "/etc/totem/pw",
         "--mqtt-ca-file", "/etc/totem/ca.crt", "--mqtt-cert-file", "/etc/totem/st.crt",
         "--mqtt-key-file", "/etc/totem/st.key"},
        &error);
    ASSERT_TRUE(o.has_value()) << error;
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
