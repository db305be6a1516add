#pragma once
// The [mqtt] table of a settings file, read the same way by the agent
// ("[mqtt]", with the station's name) and head office ("[office.mqtt]").
#include <toml++/toml.h>

#include <string>
#include <string_view>

#include "fleet/error.h"
#include "fleet/mqtt_settings.h"

namespace totem::fleet {

// The keys of MqttSettings, each a text; the FILE:LINE refusal otherwise
// (Invalid).
Result<void> ReadMqttTable(const toml::node& node, const std::string& file, std::string_view table,
                           bool withStation, MqttSettings& mqtt);

}  // namespace totem::fleet
