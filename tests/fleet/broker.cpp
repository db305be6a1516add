/*
 * Sets up a directory with an access list, password files and certificates, and runs mosquitto
 * there on the documented configuration with its paths and ports replaced. The constructor
 * prepares those files before Start(), because the configuration relies on them. Start() tries
 * until the log shows a running broker, and from then on the ports stay fixed. On the client side,
 * MQTT handlers record messages, failures and connections under one mutex and signal a condition
 * variable, and tests wait on it or take copies.
 */
#include "broker.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace totem::testing {
namespace {

// Replaces `from` by `to` in `text`, and fails the test when the documented
// file no longer holds `from`: the test must run what the docs say.
void Substitute(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "docs/mosquitto lacks: " << from;
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again without end.
    for (auto pos = at; pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

Broker::Broker(std::vector<std::string> stations, Extra extra, std::string certificateNames)
    : stations_(std::move(stations)),
      extra_(std::move(extra)),
      certificateNames_(std::move(certificateNames)) {
    const std::string dir = Dir();
    std::filesystem::create_directories(dir + "/conf.d");
    WriteFile(dir + "/acl", ReadFile(TOTEM_SOURCE_DIR "/docs/mosquitto/acl") + extra_.aclTail,
              0644);
    // mosquitto_passwd without -c adds to an existing file, so both files are created empty before
    // any user is added.
    WriteFile(dir + "/siege.passwd", "", 0600);
    WriteFile(dir + "/stations.passwd", "", 0600);
    auto add = [&](const std::string& file, const std::string& user) {
        EXPECT_EQ(RunProgram({MOSQUITTO_PASSWD, "-b", dir + "/" + file, user, "pw-" + user}), 0)
            << user;
        // The same password in clear, for the client side: Settings() and FleetCommand() pass on
        // this path.
        WriteFile(PasswordFile(user), "pw-" + user + "\n", 0600);
    };
    add("siege.passwd", kHeadOffice);
    for (const auto& s : stations_) add("stations.passwd", s);
    MakeCertificates();
    Start();
}

// The members are destroyed after this body, so mosquitto gets its clean stop while its directory
// is still there.
Broker::~Broker() { process_.Stop(SIGTERM); }

std::string Broker::PasswordFile(const std::string& user) const {
    return Dir() + "/" + user + ".password";
}

fleet::MqttSettings Broker::Settings(const std::string& user) const {
    fleet::MqttSettings s;
    // Any name other than head office's counts as a station and gets the TLS listener; it is not
    // checked against stations_.
    s.url = user == kHeadOffice ? Url() : StationUrl();
    s.username = user;
    s.passwordFile = PasswordFile(user);
    s.caFile = CaFile();
    return s;
}

std::string Broker::Log() const { return ReadFile(Dir() + "/mosquitto.log"); }

// Runs again at each attempt to start, since the ports may have changed in between.
void Broker::WriteConfig() {
    const std::string dir = Dir();
    // What Debian's package puts in /etc/mosquitto/mosquitto.conf, with our
    // paths; the tests run as whoever runs them, so mosquitto started by
    // root stays root rather than drop to a user that cannot read here.
    const passwd* me = ::getpwuid(::geteuid());
    WriteFile(dir + "/mosquitto.conf",
              "user " + std::string(me ? me->pw_name : "root") + "\npid_file " + dir +
                  "/mosquitto.pid\npersistence true\npersistence_location " + dir +
                  "/\nlog_dest file " + dir + "/mosquitto.log\ninclude_dir " + dir + "/conf.d\n",
              0644);
    std::string courtier = ReadFile(TOTEM_SOURCE_DIR "/docs/mosquitto/totem-courtier.conf");
    std::string tls = ReadFile(TOTEM_SOURCE_DIR "/docs/mosquitto/totem-tls.conf");
    Substitute(courtier, "/etc/mosquitto/totem/", dir + "/");
    Substitute(courtier, "listener 1883 127.0.0.1\n",
               "listener " + std::to_string(Port()) + " 127.0.0.1\n");
    Substitute(tls, "/etc/mosquitto/totem/", dir + "/");
    Substitute(tls, "listener 8883\n",
               "listener " + std::to_string(StationPort()) + " 127.0.0.1\n");
    Substitute(tls, "listener 8884\n",
               "listener " + std::to_string(OfficeTlsPort()) + " 127.0.0.1\n");
    WriteFile(dir + "/conf.d/totem-courtier.conf", courtier, 0644);
    WriteFile(dir + "/conf.d/totem-tls.conf", tls, 0644);
    if (extra_.confFiles) {
        for (const auto& [name, text] : extra_.confFiles(*this))
            WriteFile(dir + "/conf.d/" + name, text, 0644);
    }
}

// Needs the authority that MakeCertificates() left in the directory. The paths are returned even
// when openssl fails; the failure is then recorded in the test. -nodes leaves the key without a
// passphrase, so a program can load it unattended.
std::pair<std::string, std::string> Broker::ClientCertificate(const std::string& name) const {
    const std::string d = Dir(), key = d + "/" + name + ".key", crt = d + "/" + name + ".crt";
    EXPECT_EQ(RunProgram({OPENSSL, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-nodes", "-subj", "/CN=" + name, "-keyout", key, "-out",
                          d + "/" + name + ".csr"}),
              0);
    EXPECT_EQ(RunProgram({OPENSSL, "x509", "-req", "-in", d + "/" + name + ".csr", "-CA",
                          d + "/ca.crt", "-CAkey", d + "/ca.key", "-CAcreateserial", "-days", "2",
                          "-out", crt}),
              0);
    return {crt, key};
}

// Mosquitto cannot listen on port 0 and say which port it took: the ports
// are chosen free, and another program may take one before mosquitto binds
// it. Its log then says so, and it ends.
bool Broker::TryStart() {
    // The log outlives a restart and still holds the earlier " running" lines. After one run the
    // count is 1, and only a second line shows that the new process is up.
    const std::size_t runningBefore = Count(Log(), " running");
    WriteConfig();
    process_ = Child({MOSQUITTO, "-c", Dir() + "/mosquitto.conf"}, Dir() + "/stderr");
    // A process that ends also ends the wait, so a port already taken costs no full timeout. That
    // is why Running() is asked once more below.
    const bool up =
        WaitUntil([&] { return !process_.Running() || Count(Log(), " running") > runningBefore; });
    return up && process_.Running();
}

void Broker::Start() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A restart keeps its ports, so that its clients find it again.
        if (!started_)
            for (int& p : ports_) p = FreeLoopbackPort();
        WriteFile(Dir() + "/stderr", "", 0644);
        if (TryStart()) {
            started_ = true;
            return;
        }
        // Also ends a process that is alive but never said it was running, before the next attempt
        // uses the same directory.
        process_.Stop(SIGKILL);
        const std::string said = ReadFile(Dir() + "/stderr") + Log();
        // Other ports or a later try help against a taken port alone; any other cause would come
        // back, so the loop gives up.
        if (said.find("Address already in use") == std::string::npos) break;
        // A restart must have its old ports back, so it gives them time to come free: eight
        // attempts pause 1.6 s in all. A first start picks new ports instead and need not wait.
        if (started_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    FAIL() << "mosquitto did not start: " << ReadFile(Dir() + "/stderr") << Log();
}

void Broker::Kill() { process_.Stop(SIGKILL); }

void Broker::Stop() { process_.Stop(SIGTERM); }

void Broker::MakeCertificates() {
    // A private authority, and the broker's certificate (for 127.0.0.1).
    const std::string d = Dir();
    // The order matters: the authority's key signs the broker's request in the last step. ASSERT
    // leaves at the first failure, as the later steps would lack their input.
    ASSERT_EQ(RunProgram({OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
                          "/CN=totem test CA", "-keyout", d + "/ca.key", "-out", d + "/ca.crt"}),
              0);
    ASSERT_EQ(RunProgram({OPENSSL, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                          "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", d + "/courtier.key",
                          "-out", d + "/courtier.csr"}),
              0);
    // openssl x509 -req does not copy extensions from the request by default, so the names are
    // given in a file when signing.
    WriteFile(d + "/san.ext", "subjectAltName=" + certificateNames_ + "\n", 0644);
    ASSERT_EQ(RunProgram({OPENSSL, "x509", "-req", "-in", d + "/courtier.csr", "-CA", d + "/ca.crt",
                          "-CAkey", d + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                          d + "/san.ext", "-out", d + "/courtier.crt"}),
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
                                 std::optional<fleet::MqttMessage> will, fleet::MqttLoop* loop) {
    const auto login = fleet::CheckMqttSettings(settings);
    EXPECT_TRUE(login) << platform::Said(login.error());
    // Settings that were refused are recorded as a failure above; an empty login then stands in,
    // so that construction can go on.
    auto options = fleet::OptionsFrom(settings, login.value_or(fleet::BrokerLogin{}), clientId);
    options.will = std::move(will);
    fleet::MqttClient::Handlers h;
    // The filters are captured by copy, as the handler outlives the constructor's arguments.
    // Subscribing here rather than once after Start() renews the subscriptions at each
    // reconnection.
    h.connected = [this, filters](fleet::MqttClient& c) {
        for (const auto& f : filters) c.Subscribe(f);
        std::lock_guard lock(mutex_);
        ++connections_;
        changed_.notify_all();
    };
    h.message = [this](const fleet::MqttMessage& m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
        changed_.notify_all();
    };
    h.failed = [this](const fleet::MqttFailure& f) {
        std::lock_guard lock(mutex_);
        failures_.push_back(f);
        changed_.notify_all();
    };
    auto client = fleet::MqttClient::Create(std::move(options), std::move(h), loop);
    EXPECT_TRUE(client) << platform::Said(client.error());
    // When creation failed client_ stays null: WaitConnected() then returns false, but Client()
    // must not be called.
    if (client) client_ = std::move(*client);
    if (client_) client_->Start();
}

// The client goes first, while the mutex and the lists its handlers use still exist.
RecordingClient::~RecordingClient() { client_.reset(); }

bool RecordingClient::WaitConnected() {
    return client_ && WaitUntil([this] { return client_->Connected(); });
}

bool RecordingClient::WaitFor(const std::string& topic, const std::string& payload) {
    std::unique_lock lock(mutex_);
    // The predicate runs before the first wait and looks through all recorded messages, so one
    // that came before the call counts too. The topic is compared as a whole, without wildcards.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
        for (const auto& m : messages_) {
            if (m.topic == topic && (payload.empty() || m.payload == payload)) return true;
        }
        return false;
    });
}

std::vector<fleet::MqttMessage> RecordingClient::Messages() {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can go through it while more messages arrive.
    return messages_;
}

// Keeps the order of arrival, so back() is the latest payload on that topic.
std::vector<std::string> RecordingClient::PayloadsOn(const std::string& topic) {
    std::vector<std::string> out;
    for (const auto& m : Messages()) {
        if (m.topic == topic) out.push_back(m.payload);
    }
    return out;
}

std::vector<fleet::MqttFailure> RecordingClient::Failures() {
    std::lock_guard lock(mutex_);
    return failures_;
}

int RecordingClient::Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace totem::testing
