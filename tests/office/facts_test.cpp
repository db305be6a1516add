// The fleet's messages as head office takes them: read at the border, and
// news only once, however often the broker says it again.
#include <gtest/gtest.h>

#include "facts_fixture.h"
#include "office/facts_book.h"
#include "office/fleet_state.h"
#include "wire/messages.h"

namespace totem::office {
namespace {

using std::chrono::minutes;

// Follows a broker message through two stages. ReadFleetMessage turns a topic, a payload and an
// arrival time into one typed fact, or refuses it; FactsBook::Take then merges the fact into its
// station and returns true only if something changed. The first test checks the reader alone, the
// second feeds its facts to a book in order, each step relying on the state left by the one
// before. Times are given by hand, so a repeat can be told from the first arrival.
const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z

std::string ReportPayload(const std::string& version, const std::string& state) {
    wire::Reported r;
    r.version = version;
    r.state = wire::SetStateOrUnknown(state);
    r.shown = PriceTexts{"1,899", "", "", "1,659", "", ""};
    r.shownAt = wire::ParseStationTime("2026-12-24T05:50:00.000Z");
    if (state == "failed") r.retryAt = wire::ParseStationTime("2026-12-24T07:05:00.000+01:00");
    r.last = wire::LastExchange{wire::ParseStationTime("2026-12-24T05:50:00.000Z"), "acknowledged",
                                "ok", "accepté"};
    return wire::ReportedJson(r);
}

TEST(FleetMessages, AreReadIntoFactsAtTheBorder) {
    const auto status = ReadFleetMessage("totem/v1/st-1/status", "online", kNow);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, FleetFact::Status);
    EXPECT_EQ(status->presence, Presence::Online);

    const auto report =
        ReadFleetMessage("totem/v1/st-1/route/reported", ReportPayload("v2", "failed"), kNow);
    ASSERT_TRUE(report && report->report);
    EXPECT_EQ(report->station, "st-1");
    EXPECT_EQ(report->report->display, "route");
    EXPECT_EQ(report->report->said.state, SetProgress::Failed);
    EXPECT_EQ(report->report->said.shown, (PriceTexts{"1,899", "", "", "1,659", "", ""}));
    EXPECT_EQ(report->report->ShownSince(), kNow - minutes(10));
    // A failed set's next try, as the station gives it in its own time.
    EXPECT_EQ(report->report->RetryAt(), kNow + minutes(5));
    EXPECT_EQ(report->report->message, "accepté");  // the last exchange's, with no other
    EXPECT_EQ(report->report->receivedAt, kNow);

    wire::DesiredSet d;
    d.version = "v3";
    d.prices[0] = "1,919";
    d.at = kNow + minutes(30);
    const auto wanted = ReadFleetMessage("totem/v1/st-1/route/desired", wire::DesiredJson(d), kNow);
    ASSERT_TRUE(wanted && wanted->wanted);
    EXPECT_EQ(wanted->wanted->set.version, "v3");
    EXPECT_EQ(wanted->wanted->set.at, kNow + minutes(30));
    EXPECT_EQ(wanted->wanted->publishedAt, kNow);

    EXPECT_EQ(ReadFleetMessage("totem/v1/st-1/route/reported", "", kNow)->kind,
              FleetFact::ReportCleared);
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/status", "", kNow)->presence);
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/status", "maybe", kNow));
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/route/reported", "{", kNow));
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/route/desired", R"({"version":""})", kNow));
    EXPECT_FALSE(ReadFleetMessage("other/tree/st-1/status", "online", kNow));
    EXPECT_EQ(wire::SetStateOrUnknown("exploded"), SetProgress::Unknown);
}

TEST(FactsBook, TakesNewsOnlyAndKeepsTheFirstTimes) {
    FactsBook book;
    auto take = [&](const std::string& topic, const std::string& payload, Instant at) {
        return book.Take(*ReadFleetMessage(topic, payload, at));
    };
    EXPECT_TRUE(take("totem/v1/st-1/status", "online", kNow - minutes(30)));
    // The retained messages again on a new connection: nothing new, and the
    // times stay those of the first.
    EXPECT_FALSE(take("totem/v1/st-1/status", "online", kNow));
    EXPECT_EQ(book.Find("st-1")->presenceSince, kNow - minutes(30));

    // A desired set from the broker is a foreign one (FleetState lets
    // through only those head office did not publish): kept apart from what
    // head office wants.
    const std::string desired = R"({"version":"v2","prices":{"sp98":"1,899"}})";
    EXPECT_TRUE(take("totem/v1/st-1/route/desired", desired, kNow - minutes(20)));
    EXPECT_FALSE(take("totem/v1/st-1/route/desired", desired, kNow));
    EXPECT_EQ(book.Find("st-1")->foreign.at(0).publishedAt, kNow - minutes(20));
    EXPECT_TRUE(book.Find("st-1")->wanted.empty());
    book.ClearForeign("st-1", "route");
    EXPECT_TRUE(book.Find("st-1")->foreign.empty());

    EXPECT_TRUE(
        take("totem/v1/st-1/route/reported", ReportPayload("v2", "applied"), kNow - minutes(10)));
    EXPECT_FALSE(take("totem/v1/st-1/route/reported", ReportPayload("v2", "applied"), kNow));
    EXPECT_EQ(book.Find("st-1")->reports.at(0).receivedAt, kNow - minutes(10));
    EXPECT_TRUE(take("totem/v1/st-1/route/reported", ReportPayload("v3", "pending"), kNow));
    ASSERT_EQ(book.Find("st-1")->reports.size(), 1u);
    EXPECT_EQ(book.Find("st-1")->reports[0].said.version, "v3");

    EXPECT_TRUE(take("totem/v1/st-1/status", "offline", kNow));
    EXPECT_EQ(book.Find("st-1")->presenceSince, kNow);
    EXPECT_TRUE(take("totem/v1/st-1/route/reported", "", kNow));
    EXPECT_TRUE(book.Find("st-1")->reports.empty());
    EXPECT_FALSE(take("totem/v1/st-1/route/reported", "", kNow));

    // What the store kept comes first; the broker's repeat of it is no news.
    FactsBook restarted;
    StationFacts kept = *book.Find("st-1");
    kept.group = "nord";
    restarted.Seed(kept);
    EXPECT_FALSE(
        restarted.Take(*ReadFleetMessage("totem/v1/st-1/status", "offline", kNow + minutes(5))));
    EXPECT_EQ(restarted.Find("st-1")->presenceSince, kNow);
    EXPECT_EQ(restarted.Snapshot().at(0).group, "nord");
}

// A far-future version published on the broker by someone else (a PC whose
// clock is years ahead, a hand with the head-office account), then head
// office's own publication: what head office wants and sends again is its
// own set only, and the foreign one is reported until the sign shows head
// office's again.
TEST(FleetState, WantsOnlyWhatHeadOfficePublished) {
    FleetState fleet(BoardSettings{}, AlertSettings{});
    const auto steady = FleetState::Clock::now();
    const auto hour = std::chrono::hours(1);
    const std::string topic = "totem/v1/st-1/totem/desired";
    auto take = [&](const std::string& t, const std::string& payload) {
        return fleet.Take({*ReadFleetMessage(t, payload, kNow)});
    };
    auto desired = [](const std::string& version, const std::string& sp98) {
        wire::DesiredSet d;
        d.version = version;
        d.prices[0] = sp98;
        return wire::DesiredJson(d);
    };
    auto foreignAlerts = [&] {
        std::size_t n = 0;
        for (const auto& a : fleet.CheckAlerts(kNow).fired) n += a.kind == AlertKind::Foreign;
        for (const auto& a : fleet.Alerts()) n += a.kind == AlertKind::Foreign ? 10 : 0;
        return n;
    };
    const std::string stale = "20301231T000000.000Z-0badc10c";
    const std::string older = "s000000000001-20261224T050000.000Z-00000001";
    const std::string ours = "s000000000002-20261224T060000.000Z-00000002";
    fleet.Seed({}, {}, {older});
    take("totem/v1/st-1/status", "online");

    // The stale set: reported (a fact for the store, a mark, an alert), and
    // never what head office wants.
    const auto seen = take(topic, desired(stale, "1,700"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, FleetFact::Wanted);
    EXPECT_TRUE(take(topic, desired(stale, "1,700")).empty());  // the same again: no news
    EXPECT_TRUE(fleet.Station("st-1")->wanted.empty());
    auto line = fleet.Line("st-1", kNow);
    ASSERT_EQ(line->displays.size(), 1u);
    ASSERT_TRUE(line->displays[0].foreign);
    EXPECT_EQ(line->displays[0].foreign->Prices()[0], "1,700");
    EXPECT_EQ(foreignAlerts(), 11u);                        // fired now, and active
    EXPECT_TRUE(fleet.Unheld(true, hour, steady).empty());  // nothing of its own to send

    // A valideur's approval: head office wants 1,444, whatever the broker says.
    const WantedSet w = Wanted("totem", ours, {"1,444", "", "", "", "", ""}, std::nullopt, kNow);
    fleet.Published({"st-1"}, w);
    EXPECT_TRUE(take(topic, desired(ours, "1,444")).empty());  // its echo: no news
    EXPECT_EQ(fleet.Station("st-1")->wanted.at(0).set.version, ours);
    EXPECT_TRUE(fleet.Unheld(true, hour, steady).empty());  // the broker holds it

    // The stale set again, or an older set of head office's: its own goes
    // back at once, not after `again`; the stale one never.
    for (const auto& [version, isForeign] :
         {std::pair{stale, true}, std::pair{older, false}, std::pair{std::string(), false}}) {
        const auto facts =
            version.empty() ? take(topic, "") : take(topic, desired(version, "1,700"));
        EXPECT_EQ(!facts.empty() && facts[0].kind == FleetFact::Wanted, isForeign) << version;
        const auto unheld = fleet.Unheld(false, hour, steady + std::chrono::seconds(1));
        if (isForeign) {
            ASSERT_EQ(unheld.size(), 1u) << version;
            EXPECT_EQ(unheld[0].second.set.version, ours);
            EXPECT_EQ(unheld[0].second.Prices()[0], "1,444");
        }
        const auto all = fleet.Unheld(true, hour, steady + std::chrono::seconds(2));
        ASSERT_EQ(all.size(), 1u) << version;
        EXPECT_EQ(all[0].second.set.version, ours);
        EXPECT_EQ(fleet.Station("st-1")->wanted.at(0).set.version, ours);
    }

    // The mark holds until the broker holds head office's set and the sign
    // shows it; then the alert ends.
    wire::Reported applied;
    applied.version = ours;
    applied.state = wire::SetState::Applied;
    applied.shown = PriceTexts{"1,444", "", "", "", "", ""};
    applied.shownVersion = ours;
    take("totem/v1/st-1/totem/reported", wire::ReportedJson(applied));
    EXPECT_TRUE(fleet.Line("st-1", kNow)->displays[0].foreign);
    take(topic, desired(ours, "1,444"));
    EXPECT_FALSE(fleet.Line("st-1", kNow)->displays[0].foreign);
    const auto changes = fleet.CheckAlerts(kNow);
    ASSERT_EQ(changes.resolved.size(), 1u);
    EXPECT_EQ(changes.resolved[0].kind, AlertKind::Foreign);
}

}  // namespace
}  // namespace totem::office
