#pragma once
// totem-office's settings: the [office] table of a TOML file. Each value is
// checked where it comes in; a refusal names the file, the line and why.
#include <string>
#include <string_view>
#include <vector>

#include "fleet/mqtt_settings.h"
#include "office/alerts.h"
#include "office/approval.h"
#include "office/error.h"
#include "office/intake.h"

namespace totem::office {

inline constexpr const char* kDefaultSettingsFile = "/etc/totem/office.toml";

struct OfficeSettings {
    std::string listen = "127.0.0.1:8431";
    std::string tlsCertFile;  // both or neither; required off loopback
    std::string tlsKeyFile;
    // The names browsers and programs reach head office by, beyond loopback:
    // a request naming another Host is refused. Required off loopback.
    std::vector<std::string> hostNames;
    std::string usersFile = "/etc/totem/office-users";
    std::string stateDir = "/var/lib/totem-office";  // office.sqlite is there
    // [office.mqtt]: the keys of the agent's [mqtt] but its station's name.
    fleet::MqttSettings mqtt;
    ApprovalRule approval;
    AlertSettings alerts;
    // A set of head office's that the broker does not hold (lost, or
    // replaced by a foreign one) is sent again after this, and once a round
    // of the alerts' checks.
    std::chrono::seconds republishAfter{60};
    std::string webhookUrl;         // empty: no webhook
    std::string webhookSecretFile;  // 0600; its first line is the HMAC key
    // 0600; a Bearer token for /metrics from elsewhere than this machine.
    std::string metricsTokenFile;
    // What one station may send: max_displays, and fixed paces.
    IntakeLimits intake;

    OfficeSettings() { mqtt.url = "mqtt://127.0.0.1:1883"; }
};

// Reads TOML text into `settings` (keys absent keep their value), then
// checks them with CheckSettings. The error is "FILE:LINE: reason" or
// "FILE: reason".
Result<void> ParseSettingsText(std::string_view text, const std::string& file,
                               OfficeSettings& settings);

// What holds between the keys: an address to listen on, plain HTTP only on
// loopback, both TLS files or none, names to be reached by off loopback, a
// webhook with its secret, URLs that parse. No file is read here.
Result<void> CheckSettings(const OfficeSettings& settings);

}  // namespace totem::office
