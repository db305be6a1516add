#pragma once
// The tables of the agent's settings file that other settings files share.
#include <toml++/toml.h>

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "agent/config.h"

namespace totem::agent {

// An [mqtt] table (head office's is `table` "[office.mqtt]", without the
// station's name): the keys of MqttConfig, each a text.
tl::expected<void, std::string> ReadMqttTable(const toml::node& node, const std::string& file,
                                              std::string_view table, bool withStation,
                                              MqttConfig& mqtt);

}  // namespace totem::agent
