// The fleet's broker as a way into the station: built with the binding
// (station_mqtt/); mqtt_front_end_none.cpp otherwise.
#include "agent/front_end.h"
#include "station_mqtt/station_binding.h"

namespace totem::agent {

namespace {

// Adapts a fleet::StationBinding to the FrontEnd interface: each call goes straight to the
// binding, which this class owns alone and destroys with itself. MarketChanged is the one call
// whose name differs, becoming ReportAll. The factory below creates the binding first and wraps it
// only if that succeeded.
class MqttFrontEnd : public FrontEnd {
public:
    explicit MqttFrontEnd(std::unique_ptr<fleet::StationBinding> binding)
        : binding_(std::move(binding)) {}
    void Start() override { binding_->Start(); }
    void Stop() override { binding_->Stop(); }
    fleet::MqttLink Link() const override { return binding_->Link(); }
    void OnLinkChange(std::function<void()> changed) override {
        binding_->OnLinkChange(std::move(changed));
    }
    void MarketChanged() override { binding_->ReportAll(); }

private:
    std::unique_ptr<fleet::StationBinding> binding_;
};

}  // namespace

Result<std::unique_ptr<FrontEnd>> MakeMqttFrontEnd(station::Station& station,
                                                   declaration::ViewReader declared,
                                                   const AgentConfig& config) {
    // No broker configured is a success holding a null pointer, not an error: the caller must test
    // the pointer as well as the result.
    if (config.mqtt.url.empty()) return nullptr;
    auto binding = fleet::StationBinding::Create(station, config.mqtt, config.mqtt.station,
                                                 std::move(declared), config.stationName);
    if (!binding) return Fail(Code::Refused, "mqtt : " + platform::Said(binding.error()));
    return std::make_unique<MqttFrontEnd>(std::move(*binding));
}

}  // namespace totem::agent
