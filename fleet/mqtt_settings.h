#pragma once
// How to reach the broker: the settings the agent and totem-fleet share, and
// the checks made before anything is sent.
#include <string>
#include <string_view>

#include "fleet/error.h"

namespace totem::fleet {

// The broker of the fleet: the agent's [mqtt] section, checked here, where
// its rules are known. No url: the agent works alone.
struct MqttSettings {
    std::string url;      // mqtt://host:port or mqtts://host:port
    std::string station;  // this station's name on the broker
    std::string username;
    std::string passwordFile;
    std::string caFile = "/etc/ssl/certs/ca-certificates.crt";
    std::string certFile;  // client certificate and key, both or neither
    std::string keyFile;
    // Not a setting: the load bench turns it off to measure the wave of
    // reconnections without the spread.
    bool spreadReconnects = true;
    // Not a setting either: the local address the load bench's stations
    // connect from (MqttOptions::bindAddress).
    std::string bindAddress;
};

struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;
};

// mqtt://host[:port] (1883) or mqtts://host[:port] (8883); an IPv6 address
// in brackets. Invalid when it is not one.
Result<BrokerAddress> ParseMqttUrl(std::string_view url);

// Where the broker is, and the password read from its file (empty without
// one).
struct BrokerLogin {
    BrokerAddress address;
    std::string password;
};

// Everything that can be refused before connecting: the URL, a password sent
// in the clear to another machine, a certificate without its key, the
// password file (its first line; a file its group or others may read is
// refused, as ssh refuses a key anyone can read). The password never
// appears in a message. Invalid, each of them.
Result<BrokerLogin> CheckMqttSettings(const MqttSettings& s);

}  // namespace totem::fleet
