// A totem-agent built without the fleet's binding: settings that name a
// broker are refused, not ignored.
#include "agent/front_end.h"

namespace totem::agent {

tl::expected<std::unique_ptr<FrontEnd>, std::string> MakeMqttFrontEnd(station::Station&,
                                                                      declaration::ViewReader,
                                                                      const AgentConfig& config) {
    if (config.mqtt.url.empty()) return nullptr;
    return tl::unexpected(std::string("ce totem-agent est construit sans MQTT"));
}

}  // namespace totem::agent
