#pragma once
// A private Mosquitto for one test, run from the configuration and the access
// list of docs/mosquitto with private paths and free loopback ports, and a
// client that records what it receives.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/mqtt_client.h"
#include "fleet/mqtt_loop.h"
#include "process.h"

namespace totem::testing {

inline const char* const kHeadOffice = "siege";

class Broker {
public:
    // More of the broker's configuration beyond the documented files: files
    // for its conf.d, made once its ports are known, and lines after its
    // access list. For the regional brokers and their central one.
    struct Extra {
        std::function<std::vector<std::pair<std::string, std::string>>(const Broker&)> confFiles;
        std::string aclTail;
    };

    // `stations` get the password "pw-<name>"; head office ("siege") too.
    // The broker's certificate is for `certificateNames` (its subjectAltName).
    explicit Broker(std::vector<std::string> stations, Extra extra = {},
                    std::string certificateNames = "IP:127.0.0.1");
    ~Broker();

    // Starts it on its ports; the first start takes other free ports when
    // one was taken between choosing it and mosquitto binding it.
    void Start();
    void Kill();  // SIGKILL: no clean shutdown, the persistence file as it was
    void Stop();  // SIGTERM: as systemctl stops it
    // Head office's plain listener on loopback, the stations' TLS listener,
    // head office's TLS listener.
    int Port() const { return ports_[0]; }
    int StationPort() const { return ports_[1]; }
    int OfficeTlsPort() const { return ports_[2]; }
    // A spare free port, for a listener of `Extra`'s (the bridges').
    int SparePort() const { return ports_[3]; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(Port()); }
    std::string StationUrl() const { return "mqtts://127.0.0.1:" + std::to_string(StationPort()); }
    std::string Dir() const { return dir_.Path().string(); }
    std::string CaFile() const { return Dir() + "/ca.crt"; }
    // A client certificate (CN=`name`) and its key, signed by this broker's
    // authority: how a bridge logs in.
    std::pair<std::string, std::string> ClientCertificate(const std::string& name) const;
    // A 0600 file holding the user's password, for the programs under test.
    std::string PasswordFile(const std::string& user) const;
    // Head office on its local listener, a station on the stations' one.
    fleet::MqttSettings Settings(const std::string& user) const;
    std::string Log() const;

private:
    void WriteConfig();
    bool TryStart();
    void MakeCertificates();
    TempDir dir_;
    std::vector<std::string> stations_;
    Extra extra_;
    std::string certificateNames_;
    int ports_[4] = {0, 0, 0, 0};
    bool started_ = false;
    Child process_;
};

// totem-fleet's command line as head office on `broker`, then `args`.
std::vector<std::string> FleetCommand(const Broker& broker, const std::string& program,
                                      const std::vector<std::string>& args);

// Connects as `user` and keeps every message it receives; on its own
// thread, or on `loop`'s.
class RecordingClient {
public:
    RecordingClient(const fleet::MqttSettings& settings, const std::string& clientId,
                    std::vector<std::string> filters,
                    std::optional<fleet::MqttMessage> will = std::nullopt,
                    fleet::MqttLoop* loop = nullptr);
    ~RecordingClient();
    fleet::MqttClient& Client() { return *client_; }
    bool WaitConnected();
    // Until a message on `topic` (with `payload`, when given) has come.
    bool WaitFor(const std::string& topic, const std::string& payload = {});
    std::vector<fleet::MqttMessage> Messages();
    std::vector<std::string> PayloadsOn(const std::string& topic);
    std::vector<fleet::MqttFailure> Failures();
    int Connections();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<fleet::MqttMessage> messages_;
    std::vector<fleet::MqttFailure> failures_;
    int connections_ = 0;
    std::unique_ptr<fleet::MqttClient> client_;
};

}  // namespace totem::testing
