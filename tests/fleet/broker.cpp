#include "broker.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>

namespace totem::testing {
namespace {

// Replaces `from` by `to` in `text`, and fails the test when the documented
// file no longer holds `from`: the test must run what the docs say.
void Substitute(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "docs/mosquitto/mosquitto.conf lacks: " << from;
    for (auto pos = at; pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

Broker::Broker(std::vector<std::string> users) : users_(std::move(users)) {
    users_.push_back(kHeadOffice);
    port_ = FreeLoopbackPort();
    tlsPort_ = FreeLoopbackPort();
    const std::string dir = Dir();

    std::string conf = ReadFile(TOTEM_SOURCE_DIR "/docs/mosquitto/mosquitto.conf");
    // The tests run as whoever runs them; Mosquitto started by root would
    // otherwise drop to a user that cannot read this folder.
    const passwd* me = ::getpwuid(::geteuid());
    Substitute(conf, "user mosquitto", std::string("user ") + (me ? me->pw_name : "root"));
    Substitute(conf, "/run/mosquitto/", dir + "/");
    Substitute(conf, "/var/lib/mosquitto/", dir + "/");
    Substitute(conf, "/var/log/mosquitto/", dir + "/");
    Substitute(conf, "/etc/mosquitto/totem/", dir + "/");
    Substitute(conf, "listener 1883 127.0.0.1", "listener " + std::to_string(port_) + " 127.0.0.1");
    Substitute(conf, "listener 8883\n", "listener " + std::to_string(tlsPort_) + " 127.0.0.1\n");
    WriteFile(dir + "/mosquitto.conf", conf, 0644);
    WriteFile(dir + "/acl", ReadFile(TOTEM_SOURCE_DIR "/docs/mosquitto/acl"), 0644);

    WriteFile(dir + "/passwd", "", 0600);
    for (const auto& u : users_) {
        EXPECT_EQ(RunProgram({MOSQUITTO_PASSWD, "-b", dir + "/passwd", u, "pw-" + u}), 0) << u;
        WriteFile(PasswordFile(u), "pw-" + u + "\n", 0600);
    }
    MakeCertificates();
    Start();
}

Broker::~Broker() { process_.Stop(SIGTERM); }

std::string Broker::PasswordFile(const std::string& user) const {
    return Dir() + "/" + user + ".password";
}

fleet::MqttSettings Broker::Settings(const std::string& user) const {
    fleet::MqttSettings s;
    s.url = Url();
    s.username = user;
    s.passwordFile = PasswordFile(user);
    s.caFile = CaFile();
    return s;
}

std::string Broker::Log() const { return ReadFile(Dir() + "/mosquitto.log"); }

void Broker::Start() {
    process_ = Child({MOSQUITTO, "-c", Dir() + "/mosquitto.conf"}, Dir() + "/stderr");
    ASSERT_TRUE(WaitUntil([this] { return Listening(port_) && Listening(tlsPort_); }))
        << ReadFile(Dir() + "/stderr") << Log();
}

void Broker::Kill() { process_.Stop(SIGKILL); }

void Broker::MakeCertificates() {
    // A private authority, and the broker's certificate for 127.0.0.1.
    const std::string d = Dir();
    ASSERT_EQ(RunProgram({OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
                          "/CN=totem test CA", "-keyout", d + "/ca.key", "-out", d + "/ca.crt"}),
              0);
    ASSERT_EQ(RunProgram({OPENSSL, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", d + "/server.key", "-out",
                          d + "/server.csr"}),
              0);
    WriteFile(d + "/san.ext", "subjectAltName=IP:127.0.0.1\n", 0644);
    ASSERT_EQ(RunProgram({OPENSSL, "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt",
                          "-CAkey", d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                          d + "/san.ext", "-out", d + "/server.crt"}),
              0);
}

std::vector<std::string> FleetCommand(const Broker& broker, const std::string& program,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> argv{program,
                                  "--mqtt-url",
                                  broker.Url(),
                                  "--username",
                                  kHeadOffice,
                                  "--password-file",
                                  broker.PasswordFile(kHeadOffice)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

RecordingClient::RecordingClient(const fleet::MqttSettings& settings, const std::string& clientId,
                                 std::vector<std::string> filters,
                                 std::optional<fleet::MqttMessage> will) {
    fleet::BrokerAddress address;
    std::string password, error;
    EXPECT_TRUE(fleet::CheckMqttSettings(settings, address, password, error)) << error;
    auto options = fleet::OptionsFrom(settings, address, password, clientId);
    options.will = std::move(will);
    fleet::MqttClient::Handlers h;
    h.connected = [filters](fleet::MqttClient& c) {
        for (const auto& f : filters) c.Subscribe(f);
    };
    h.message = [this](const fleet::MqttMessage& m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
        changed_.notify_all();
    };
    h.refused = [this](int) {
        std::lock_guard lock(mutex_);
        ++refusals_;
        changed_.notify_all();
    };
    client_ = fleet::MqttClient::Create(std::move(options), std::move(h), error);
    EXPECT_NE(client_, nullptr) << error;
    if (client_) client_->Start();
}

RecordingClient::~RecordingClient() { client_.reset(); }

bool RecordingClient::WaitConnected() {
    return client_ && WaitUntil([this] { return client_->Connected(); });
}

bool RecordingClient::WaitFor(const std::string& topic, const std::string& payload) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
        for (const auto& m : messages_) {
            if (m.topic == topic && (payload.empty() || m.payload == payload)) return true;
        }
        return false;
    });
}

std::vector<fleet::MqttMessage> RecordingClient::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingClient::PayloadsOn(const std::string& topic) {
    std::vector<std::string> out;
    for (const auto& m : Messages()) {
        if (m.topic == topic) out.push_back(m.payload);
    }
    return out;
}

int RecordingClient::Refusals() {
    std::lock_guard lock(mutex_);
    return refusals_;
}

}  // namespace totem::testing
