#pragma once
// A private Mosquitto for one test, run from the configuration and the access
// list of docs/mosquitto with private paths and free loopback ports, and a
// client that records what it receives.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/mqtt_client.h"
#include "process.h"

namespace totem::testing {

inline const char* const kHeadOffice = "siege";

class Broker {
public:
    // `users` get the password "pw-<user>"; head office is always one of them.
    explicit Broker(std::vector<std::string> users);
    ~Broker();

    void Start();
    void Kill();  // SIGKILL: no clean shutdown, the persistence file as it was
    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    std::string Dir() const { return dir_.Path().string(); }
    std::string CaFile() const { return Dir() + "/ca.crt"; }
    // A 0600 file holding the user's password, for the programs under test.
    std::string PasswordFile(const std::string& user) const;
    fleet::MqttSettings Settings(const std::string& user) const;
    std::string Log() const;

private:
    void MakeCertificates();
    TempDir dir_;
    std::vector<std::string> users_;
    int port_ = 0;
    int tlsPort_ = 0;
    Child process_;
};

// totem-fleet's command line as head office on `broker`, then `args`.
std::vector<std::string> FleetCommand(const Broker& broker, const std::string& program,
                                      const std::vector<std::string>& args);

// Connects as `user` and keeps every message it receives.
class RecordingClient {
public:
    RecordingClient(const fleet::MqttSettings& settings, const std::string& clientId,
                    std::vector<std::string> filters,
                    std::optional<fleet::MqttMessage> will = std::nullopt);
    ~RecordingClient();
    fleet::MqttClient& Client() { return *client_; }
    bool WaitConnected();
    // Until a message on `topic` (with `payload`, when given) has come.
    bool WaitFor(const std::string& topic, const std::string& payload = {});
    std::vector<fleet::MqttMessage> Messages();
    std::vector<std::string> PayloadsOn(const std::string& topic);
    int Refusals();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<fleet::MqttMessage> messages_;
    int refusals_ = 0;
    std::unique_ptr<fleet::MqttClient> client_;
};

}  // namespace totem::testing
