#pragma once
// The broker's connection as the station shows it: in /healthz, /metrics and
// the service manager's status line. nullopt: the agent has no [mqtt].
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fleet/mqtt_link.h"

namespace totem::agent {

// {"state":"not configured"}, {"state":"connecting","since":…},
// {"state":"connected","since":…} or
// {"state":"disconnected","error":…,"since":…}.
nlohmann::json MqttLinkJson(const std::optional<fleet::MqttLink>& link);

// "MQTT : connecté", "MQTT : déconnecté (<raison>)", ...; empty with no [mqtt].
std::string MqttLinkStatus(const std::optional<fleet::MqttLink>& link);

// totem_mqtt_connected, only when the agent has a broker to be connected to.
void RenderMqttMetrics(std::string& out, const std::optional<fleet::MqttLink>& link);

}  // namespace totem::agent
