#pragma once
// A whole station in the test process: a simulated display on a
// pseudo-terminal, its journal, the station core and the MQTT binding.
#include <memory>
#include <string>

#include "agent/clock.h"
#include "agent/journal.h"
#include "agent/price_check.h"
#include "agent/station.h"
#include "broker.h"
#include "fleet/station_binding.h"
#include "tests/sim_fixture.h"

namespace totem::testing {

class TestStation {
public:
    TestStation(Broker& broker, std::string name, sim::Script script = {})
        : name_(std::move(name)), broker_(broker), display_(std::move(script)) {
        std::string error;
        journal_ = agent::Journal::Open((dir_.Path() / agent::kJournalFile).string(), &error);
        EXPECT_TRUE(journal_) << error;
        std::vector<agent::StationDisplay> displays;
        displays.push_back({"totem", "com1", PortPath{display_.DevicePath(), {}},
                            *agent::CompilePattern(agent::kDefaultPricePattern, nullptr)});
        station_ = std::make_unique<agent::Station>(std::move(displays), *journal_, clock_, 0);
        station_->Start();
        Connect();
    }
    ~TestStation() {
        station_->Stop();
        binding_.reset();
    }

    // The station's link to head office goes, and comes back.
    void Connect() {
        std::string error;
        binding_ = fleet::StationBinding::Create(*station_, *journal_, broker_.Settings(name_),
                                                 name_, error);
        ASSERT_TRUE(binding_) << error;
        binding_->Start();
    }
    void Disconnect() { binding_.reset(); }

    const std::string& Name() const { return name_; }
    SimulatedDisplay& Display() { return display_; }
    agent::Station& Core() { return *station_; }
    agent::Journal& Journal() { return *journal_; }

private:
    std::string name_;
    Broker& broker_;
    SimulatedDisplay display_;
    TempDir dir_;
    std::unique_ptr<agent::Journal> journal_;
    agent::SystemClock clock_;
    std::unique_ptr<agent::Station> station_;
    std::unique_ptr<fleet::StationBinding> binding_;
};

}  // namespace totem::testing
