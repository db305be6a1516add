/*
 * Renders one optional link state three ways: as JSON, as a French status line and as a Prometheus
 * gauge. Each function first settles the case of no link, so the rest may dereference it, then
 * tests the same State values.
 */
#include "agent/mqtt_link_view.h"

#include "border/prometheus.h"
#include "platform/utc_time.h"

namespace totem::agent {

using State = fleet::MqttLink::State;

nlohmann::json MqttLinkJson(const std::optional<fleet::MqttLink>& link) {
    if (!link) return {{"state", "not configured"}};
    nlohmann::json j;
    switch (link->state) {
        case State::Connecting: j["state"] = "connecting"; break;
        case State::Connected: j["state"] = "connected"; break;
        case State::Disconnected:
            j["state"] = "disconnected";
            // Only this state carries the error; the time is added after the switch for all three.
            j["error"] = link->error;
            break;
    }
    j["since"] = platform::FormatUtc(link->since);
    return j;
}

std::string MqttLinkStatus(const std::optional<fleet::MqttLink>& link) {
    if (!link) return "";
    switch (link->state) {
        case State::Connecting: return "MQTT : connexion en cours";
        case State::Connected: return "MQTT : connecté";
        case State::Disconnected: return "MQTT : déconnecté (" + link->error + ")";
    }
    return "";
}

void RenderMqttMetrics(std::string& out, const std::optional<fleet::MqttLink>& link) {
    // With no broker the metric is absent rather than 0, so 0 means a configured broker that is
    // connecting or disconnected.
    if (!link) return;
    border::PrometheusFamily(out, "totem_mqtt_connected", "gauge",
                             "1 while the agent is connected to the fleet's broker, 0 otherwise.");
    out +=
        std::string("totem_mqtt_connected ") + (link->state == State::Connected ? "1" : "0") + "\n";
}

}  // namespace totem::agent
