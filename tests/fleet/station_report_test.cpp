// What a station reports of a display: the state of head office's set, and
// what the sign shows, whoever put it there.
#include "station_mqtt/station_report.h"

#include <gtest/gtest.h>

#include "fleet/station_time.h"

namespace totem::fleet {
namespace {

using namespace wire;

using journal::PriceSet;
using wire::Origin;
using wire::SetState;

// Fills the first price only; the others stay empty, and retryAt stays unset unless a test sets
// it.
PriceSet Set(std::int64_t id, Origin origin, std::string version, SetState state,
             std::string sp98) {
    PriceSet s;
    s.id = id;
    s.display = "totem";
    s.origin = origin;
    s.version = std::move(version);
    s.state = state;
    s.prices[0] = std::move(sp98);
    return s;
}

// A station an hour east of UTC.
wire::StationTime AtPlusOne(platform::Instant t) { return {t, 60}; }

// With the hour that AtPlusOne adds, this instant reads 05:00:00.000+01:00 in the expected
// reports.
constexpr platform::Instant kT0{
    std::chrono::milliseconds(1'797'912'000'000)};  // 2026-12-22T04:00:00Z

// Reports a display that shows `shown` since kT0. CarryShown gets no earlier state, so the origin
// reported is that of `shown` itself: a refresh is reported as "refresh" here, whereas the last
// test hands the earlier state in and gets the first origin back.
Reported ReportOf(const PriceSet& shown, const DesiredTrack& track,
                  const std::optional<PriceSet>& set) {
    station::DisplayView view;
    view.id = "totem";
    view.shown = shown;
    view.shownAt = kT0;
    return ReportFor(view, track, set, CarryShown(std::nullopt, view), AtPlusOne);
}

// Each case pairs what the sign shows with the set being tracked. The state compares the two,
// while the shown prices, version, origin and time must describe the sign whatever the state is.
TEST(StationReport, TheStateSaysWhetherTheSignShowsTheSetAndTheSignIsAlwaysDescribed) {
    const PriceSet r10 = Set(1, Origin::Mqtt, "r10", SetState::Applied, "1,111");
    const PriceSet r11 = Set(2, Origin::Mqtt, "r11", SetState::Applied, "2,222");
    const PriceSet local = Set(3, Origin::Api, "", SetState::Applied, "1,959");
    // Its id is 4 and r11's is 2, yet the case expects "applied": the refresh carries r11's
    // version and price, so the sign still shows that set.
    const PriceSet refreshOfR11 = Set(4, Origin::Refresh, "r11", SetState::Applied, "2,222");
    struct Case {
        const char* name;
        PriceSet shown;
        std::string trackedVersion;
        std::optional<PriceSet> set;
        const char* state;
        const char* shownVersion;
        const char* shownOrigin;
    };
    const Case cases[] = {
        {"applied and shown", r11, "r11", r11, "applied", "r11", "mqtt"},
        {"shown through a refresh", refreshOfR11, "r11", r11, "applied", "r11", "refresh"},
        // r10 then r11 applied, then r10 published again: the sign keeps r11.
        {"older version replayed", r11, "r10", r10, "superseded", "r11", "mqtt"},
        // Head office's set, then a price typed at the station.
        {"changed locally since", local, "r11", r11, "superseded", "", "api"},
        {"no set asked", local, "", std::nullopt, "none", "", "api"},
    };
    for (const auto& c : cases) {
        // The track holds the version and the journal id of the set asked for. With no set they
        // are empty and 0, and the state becomes "none".
        const Reported r = ReportOf(c.shown, {c.trackedVersion, c.set ? c.set->id : 0, {}}, c.set);
        EXPECT_EQ(r.version, c.trackedVersion) << c.name;
        EXPECT_EQ(SetStateName(r.state), std::string(c.state)) << c.name;
        EXPECT_EQ(r.shown, c.shown.prices) << c.name;
        EXPECT_EQ(r.shownVersion, c.shownVersion) << c.name;
        // Stops the test here if the origin is absent, since the next check dereferences it.
        ASSERT_TRUE(r.shownOrigin) << c.name;
        EXPECT_EQ(OriginName(*r.shownOrigin), std::string(c.shownOrigin)) << c.name;
        EXPECT_EQ(r.shownAt, wire::ParseStationTime("2026-12-22T05:00:00.000+01:00")) << c.name;
    }
}

// The view has a last exchange but no shown set, as for a sign that has not yet accepted a price.
// The message has to come from that exchange, the retry time from the set, and the shown fields
// stay empty.
TEST(StationReport, AFailedSetSaysWhyAndWhenItIsTriedAgain) {
    PriceSet failed = Set(5, Origin::Mqtt, "r12", SetState::Failed, "1,899");
    failed.retryAt = kT0 + std::chrono::milliseconds(2'000);
    station::DisplayView view;
    view.last = journal::ExchangeRecord{};
    view.last->at = kT0;
    view.last->result = "not_acknowledged";
    view.last->message = "l'afficheur ne répond pas";
    const Reported r = ReportFor(view, {"r12", 5, {}}, failed, std::nullopt, AtPlusOne);
    EXPECT_EQ(r.state, SetState::Failed);
    // kT0 is 04:00:00 UTC; two seconds more and the one-hour offset give 05:00:02+01:00.
    EXPECT_EQ(r.retryAt, wire::ParseStationTime("2026-12-22T05:00:02.000+01:00"));
    EXPECT_EQ(r.message, "l'afficheur ne répond pas");
    EXPECT_FALSE(r.shown.has_value());
    EXPECT_FALSE(r.shownAt);
}

// CarryShown is fed its own previous result, as a chain: a price typed at the station, a refresh
// of it, then a different price.
TEST(StationReport, ARefreshKeepsTheOriginAndTimeOfWhatItRepeats) {
    station::DisplayView view;
    view.shown = Set(3, Origin::Api, "", SetState::Applied, "1,959");
    view.shownAt = kT0;
    const auto first = CarryShown(std::nullopt, view);
    ASSERT_TRUE(first);

    // Fifteen minutes later the same 1,959 is sent again under a new id, with origin Refresh. The
    // result must still say Api and kT0, when the price was first shown.
    view.shown = Set(9, Origin::Refresh, "", SetState::Applied, "1,959");
    view.shownAt = kT0 + std::chrono::milliseconds(900'000);
    const auto refreshed = CarryShown(first, view);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->origin, Origin::Api);
    EXPECT_EQ(refreshed->since, kT0);

    // A new set is new, whatever came before.
    view.shown = Set(10, Origin::Web, "", SetState::Applied, "1,969");
    // 1,000 seconds after kT0. The origin is no longer Refresh, so origin and time both start
    // afresh.
    view.shownAt = kT0 + std::chrono::milliseconds(1'000'000);
    const auto changed = CarryShown(refreshed, view);
    EXPECT_EQ(changed->origin, Origin::Web);
    EXPECT_EQ(changed->since, kT0 + std::chrono::milliseconds(1'000'000));
}

}  // namespace
}  // namespace totem::fleet
