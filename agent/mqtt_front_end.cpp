// Built into totem-agent itself: the fleet's build says whether the binding
// is there (TOTEM_AGENT_MQTT).
#include "agent/front_end.h"
#ifdef TOTEM_AGENT_MQTT
#include "fleet/station_binding.h"
#endif

namespace totem::agent {

#ifdef TOTEM_AGENT_MQTT
namespace {

// Owns the binding and passes Start and Stop on to it, so that the binding can be used through the
// FrontEnd interface.
class MqttFrontEnd : public FrontEnd {
public:
    explicit MqttFrontEnd(std::unique_ptr<fleet::StationBinding> binding)
        : binding_(std::move(binding)) {}
    void Start() override { binding_->Start(); }
    void Stop() override { binding_->Stop(); }

private:
    std::unique_ptr<fleet::StationBinding> binding_;
};

}  // namespace
#endif

tl::expected<std::unique_ptr<FrontEnd>, std::string> MakeMqttFrontEnd(Station& station,
                                                                      const MqttConfig& config) {
    // No URL means MQTT is not wanted: the result is a success holding a null pointer, which
    // callers must tell apart from an error. This comes before the build check, so a build without
    // MQTT complains only when a URL is set.
    if (config.url.empty()) return nullptr;
#ifdef TOTEM_AGENT_MQTT
    auto binding = fleet::StationBinding::Create(station, config, config.station);
    if (!binding) return tl::unexpected("mqtt : " + binding.error());
    return std::make_unique<MqttFrontEnd>(std::move(*binding));
#else
    (void)station;
    return tl::unexpected(std::string("ce totem-agent est construit sans MQTT"));
#endif
}

}  // namespace totem::agent
