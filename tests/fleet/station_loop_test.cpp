// Stations on one MqttLoop, each the station core with the real binding and
// a display that takes every block at once: a set head office publishes is
// taken, shown and reported applied, and the bindings take no thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "broker.h"
#include "journal/journal.h"
#include "process_threads.h"
#include "station/clock.h"
#include "station/price_check.h"
#include "station/station.h"
#include "station_mqtt/station_binding.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

// The stations' accounts on a plain listener (after the documented files,
// which set per_listener_settings first): libmosquitto's TLS handshake
// runs only in its own loop.
Broker::Extra PlainStationListener() {
    Broker::Extra e;
    e.confFiles = [](const Broker& b) {
        const std::string d = b.Dir() + "/";
        return std::vector<std::pair<std::string, std::string>>{
            {"zz-plain-stations.conf", "listener " + std::to_string(b.SparePort()) +
                                           " 127.0.0.1\nuse_username_as_clientid true\n"
                                           "allow_anonymous false\npassword_file " +
                                           d + "stations.passwd\nacl_file " + d + "acl\n"}};
    };
    return e;
}

// The station is built on *journal and the binding on *station. Members are destroyed in reverse
// order, so of these three the binding goes first and the journal last; keep the declarations in
// this order.
struct MemoryStation {
    std::unique_ptr<journal::Journal> journal;
    std::unique_ptr<station::Station> station;
    std::unique_ptr<fleet::StationBinding> binding;
    // Raised by the display's line function and read by the test, possibly on different threads,
    // hence atomic.
    std::atomic<int> blocks{0};
};

TEST(StationOnLoop, TakesShowsAndReportsHeadOfficesSetWithoutAThreadOfItsOwn) {
    const std::vector<std::string> names{"st-a", "st-b", "st-c"};
    Broker broker(names, PlainStationListener());
    RecordingClient office(broker.Settings(kHeadOffice), "office",
                           {wire::kAllReportedFilter, wire::kAllStatusFilter});
    ASSERT_TRUE(office.WaitConnected());
    // Created and started ahead of the thread count below, so that whatever thread the loop itself
    // takes belongs to the baseline.
    auto loop = fleet::MqttLoop::Create();
    ASSERT_TRUE(loop);
    (*loop)->Start();

    station::SystemClock clock;
    const auto pattern = *station::PricePattern::Compile(station::kDefaultPricePattern);
    // Held by pointer because the display's line function keeps the address of blocks, which must
    // not move when the vector grows.
    std::vector<std::unique_ptr<MemoryStation>> stations;
    for (const auto& name : names) {
        auto s = std::make_unique<MemoryStation>();
        auto journal = journal::Journal::Open(broker.Dir() + "/" + name + ".sqlite");
        ASSERT_TRUE(journal) << platform::Said(journal.error());
        s->journal = std::move(*journal);
        station::StationDisplay display{"totem", "memoire", PortPath{}, pattern,
                                        station::kDefaultPricePattern};
        // Stands in for the serial exchange: the port path is empty, and each call counts one
        // block and acknowledges it on the spot.
        display.line = [blocks = &s->blocks](LinkState& link) {
            ++*blocks;
            link.sendOk = 1;
            link.result = SendResult::Acknowledged;
            link.diagnosis = Diagnosis::Acknowledged;
        };
        std::vector<station::StationDisplay> displays;
        displays.push_back(std::move(display));
        s->station = std::make_unique<station::Station>(std::move(displays), *s->journal, clock,
                                                        platform::Millis(0));
        fleet::MqttSettings m = broker.Settings(name);
        // Moves the station from the address in its usual settings to the plain listener, where
        // there is no certificate to check and so no CA file.
        m.url = "mqtt://127.0.0.1:" + std::to_string(broker.SparePort());
        m.caFile.clear();
        auto binding = fleet::StationBinding::Create(*s->station, m, name, {}, {}, loop->get());
        ASSERT_TRUE(binding) << platform::Said(binding.error());
        s->binding = std::move(*binding);
        // The station starts before the baseline is taken and its binding after it, so that a
        // difference in the count can come only from the bindings.
        s->station->Start();
        stations.push_back(std::move(s));
    }
    const int threads = ThreadsOfThisProcess();
    for (auto& s : stations) s->binding->Start();
    for (const auto& name : names)
        ASSERT_TRUE(office.WaitFor(wire::StatusTopic(name), "online")) << name;
    // Counted once all three are seen online, when the connections are up and a thread per binding
    // would show.
    EXPECT_EQ(ThreadsOfThisProcess(), threads);

    const std::string desired =
        wire::DesiredJson({"v-1", wire::NameGiven(PriceTexts{"1,899", "1,859"}), {}, false});
    for (const auto& name : names)
        ASSERT_TRUE(office.Client().Publish(wire::DesiredTopic(name, "totem"), desired, true));
    for (const auto& name : names) {
        // Searches every report received so far, not just the last, so a later report cannot hide
        // the applied one.
        ASSERT_TRUE(WaitUntil([&] {
            for (const auto& p : office.PayloadsOn(wire::ReportedTopic(name, "totem"))) {
                const auto r = wire::ParseReported(p);
                if (r && r->version == "v-1" && r->state == wire::SetState::Applied) return true;
            }
            return false;
        })) << name;
    }
    // Exactly one: the set was sent to the display and was not repeated.
    for (auto& s : stations) EXPECT_EQ(s->blocks.load(), 1);

    // Gone cleanly: "offline" from the binding itself.
    for (auto& s : stations) s->binding->Stop();
    // The stations still run while "offline" is awaited; they are stopped last, after the bindings
    // that refer to them.
    for (const auto& name : names)
        EXPECT_TRUE(office.WaitFor(wire::StatusTopic(name), "offline")) << name;
    for (auto& s : stations) s->station->Stop();
}

}  // namespace
}  // namespace totem::testing
