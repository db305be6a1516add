// A totem-agent built without the fleet's binding: settings that name a
// broker are refused, not ignored.
#include "agent/front_end.h"

namespace totem::agent {

Result<std::unique_ptr<FrontEnd>> MakeMqttFrontEnd(station::Station&, declaration::ViewReader,
                                                   const AgentConfig& config) {
    if (config.mqtt.url.empty()) return nullptr;
    return Fail(Code::Refused, "ce totem-agent est construit sans MQTT");
}

}  // namespace totem::agent
