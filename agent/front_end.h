#pragma once
// A way into the station beyond the HTTP API, started after it and stopped
// before it: the fleet's broker.
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "agent/config.h"
#include "agent/error.h"
#include "declaration/view.h"
#include "fleet/mqtt_link.h"

namespace totem::station {
class Station;
}  // namespace totem::station

namespace totem::agent {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The broker's connection as it is now.
    virtual fleet::MqttLink Link() const = 0;
    // Called after each change of Link(), on a thread of the front end's:
    // it must only hand over. Set before Start.
    virtual void OnLinkChange(std::function<void()> changed) = 0;
    // Where the station stands among its competitors changed: what the
    // front end says of the station is due again.
    virtual void MarketChanged() = 0;
};

// The MQTT binding when the settings' [mqtt] names a broker, nullptr when
// it does not; the French reason when it cannot be used. Its reports carry
// what `declared` gives.
Result<std::unique_ptr<FrontEnd>> MakeMqttFrontEnd(station::Station& station,
                                                   declaration::ViewReader declared,
                                                   const AgentConfig& config);

}  // namespace totem::agent
