#pragma once
// How to reach the broker: the settings the agent and totem-fleet share, and
// the checks made before anything is sent.
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "agent/config.h"

namespace totem::fleet {

// The same settings as the agent's [mqtt] section.
using MqttSettings = agent::MqttConfig;

struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;
};

// mqtt://host[:port] (1883) or mqtts://host[:port] (8883); an IPv6 address
// in brackets. The French reason when it is not one.
tl::expected<BrokerAddress, std::string> ParseMqttUrl(std::string_view url);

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
// appears in a message.
tl::expected<BrokerLogin, std::string> CheckMqttSettings(const MqttSettings& s);

}  // namespace totem::fleet
