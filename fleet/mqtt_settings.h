#pragma once
// How to reach the broker: the settings the agent and totem-fleet share, and
// the checks made before anything is sent.
#include <optional>
#include <string>
#include <string_view>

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
// in brackets. `error` gets a French sentence when it returns nullopt.
std::optional<BrokerAddress> ParseMqttUrl(std::string_view url, std::string& error);

// 127.0.0.0/8, ::1 or localhost.
bool IsLoopbackHost(const std::string& host);

// The first line of the file. A file that its group or others may read is
// refused, as ssh refuses a key anyone can read; the password never appears
// in a message.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error);

// Everything that can be refused before connecting: the URL, a password sent
// in the clear to another machine, a certificate without its key, the
// password file. Fills `address` and `password`.
bool CheckMqttSettings(const MqttSettings& s, BrokerAddress& address, std::string& password,
                       std::string& error);

}  // namespace totem::fleet
