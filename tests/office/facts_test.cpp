// The fleet's messages as head office takes them: read at the border, and
// news only once, however often the broker says it again.
#include <gtest/gtest.h>

#include "fleet/messages.h"
#include "office/facts_book.h"

namespace totem::office {
namespace {

using std::chrono::minutes;

// Follows a broker message through two stages. ReadFleetMessage turns a topic, a payload and an
// arrival time into one typed fact, or refuses it; FactsBook::Take then merges the fact into its
// station and returns true only if something changed. The first test checks the reader alone, the
// second feeds its facts to a book in order, each step relying on the state left by the one
// before. Times are given by hand, so a repeat can be told from the first arrival.
const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z

// The same arguments give the same payload, times included, which the repeat checks below rely on.
// No message is set outside the last exchange.
std::string ReportPayload(const std::string& version, const std::string& state) {
    fleet::Reported r;
    r.version = version;
    r.state = state;
    r.shown = PriceTexts{"1,899", "", "", "1,659", "", ""};
    r.shownAt = "2026-12-24T05:50:00.000Z";
    r.last = fleet::LastExchange{"2026-12-24T05:50:00.000Z", "acknowledged", "ok", "accepté"};
    return fleet::ReportedJson(r);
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
    EXPECT_EQ(report->report->progress, SetProgress::Failed);
    EXPECT_EQ(report->report->shown, (PriceTexts{"1,899", "", "", "1,659", "", ""}));
    // shownAt in the payload is 05:50 and kNow is 06:00, hence 10 minutes. receivedAt below comes
    // from the time passed in, not from the payload.
    EXPECT_EQ(report->report->shownSince, kNow - minutes(10));
    EXPECT_EQ(report->report->message, "accepté");  // the last exchange's, with no other
    EXPECT_EQ(report->report->receivedAt, kNow);

    fleet::DesiredSet d;
    d.version = "v3";
    d.prices[0] = "1,919";
    d.at = kNow + minutes(30);
    const auto wanted =
        ReadFleetMessage("totem/v1/st-1/route/desired", fleet::DesiredJson(d), kNow);
    ASSERT_TRUE(wanted && wanted->wanted);
    EXPECT_EQ(wanted->wanted->version, "v3");
    EXPECT_EQ(wanted->wanted->at, kNow + minutes(30));
    // Publication is dated by arrival, while `at`, half an hour later, is when the prices are to
    // apply.
    EXPECT_EQ(wanted->wanted->publishedAt, kNow);

    // An empty payload is how MQTT clears a retained message, so it is read as a fact and not
    // refused: a cleared report here, an unknown presence for a status below.
    EXPECT_EQ(ReadFleetMessage("totem/v1/st-1/route/reported", "", kNow)->kind,
              FleetFact::ReportCleared);
    EXPECT_EQ(ReadFleetMessage("totem/v1/st-1/status", "", kNow)->presence, Presence::Unknown);
    // Four ways to be refused: a status word that isn't known, broken JSON, an empty version, and
    // a topic outside the totem/v1 tree.
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/status", "maybe", kNow));
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/route/reported", "{", kNow));
    EXPECT_FALSE(ReadFleetMessage("totem/v1/st-1/route/desired", R"({"version":""})", kNow));
    EXPECT_FALSE(ReadFleetMessage("other/tree/st-1/status", "online", kNow));
    // A state word this side doesn't know becomes Unknown rather than an error.
    EXPECT_EQ(ProgressFrom("exploded"), SetProgress::Unknown);
}

TEST(FactsBook, TakesNewsOnlyAndKeepsTheFirstTimes) {
    FactsBook book;
    // Dereferences the reading without a check, so pass only messages that ReadFleetMessage
    // accepts.
    auto take = [&](const std::string& topic, const std::string& payload, Instant at) {
        return book.Take(*ReadFleetMessage(topic, payload, at));
    };
    EXPECT_TRUE(take("totem/v1/st-1/status", "online", kNow - minutes(30)));
    // The retained messages again on a new connection: nothing new, and the
    // times stay those of the first.
    EXPECT_FALSE(take("totem/v1/st-1/status", "online", kNow));
    EXPECT_EQ(book.Find("st-1")->presenceSince, kNow - minutes(30));

    const std::string desired = R"({"version":"v2","prices":{"sp98":"1,899"}})";
    EXPECT_TRUE(take("totem/v1/st-1/route/desired", desired, kNow - minutes(20)));
    EXPECT_FALSE(take("totem/v1/st-1/route/desired", desired, kNow));
    // The repeat came 20 minutes later with the same content; taking its time would make an old
    // order look newly published.
    EXPECT_EQ(book.Find("st-1")->wanted.at(0).publishedAt, kNow - minutes(20));

    EXPECT_TRUE(
        take("totem/v1/st-1/route/reported", ReportPayload("v2", "applied"), kNow - minutes(10)));
    EXPECT_FALSE(take("totem/v1/st-1/route/reported", ReportPayload("v2", "applied"), kNow));
    EXPECT_EQ(book.Find("st-1")->reports.at(0).receivedAt, kNow - minutes(10));
    EXPECT_TRUE(take("totem/v1/st-1/route/reported", ReportPayload("v3", "pending"), kNow));
    // A new report replaces the one held for the same display, here v2 by v3, so the list doesn't
    // grow with each message.
    ASSERT_EQ(book.Find("st-1")->reports.size(), 1u);
    EXPECT_EQ(book.Find("st-1")->reports[0].version, "v3");

    EXPECT_TRUE(take("totem/v1/st-1/status", "offline", kNow));
    // A real change of presence does move the time, unlike the repeat of "online" above.
    EXPECT_EQ(book.Find("st-1")->presenceSince, kNow);
    EXPECT_TRUE(take("totem/v1/st-1/route/reported", "", kNow));
    EXPECT_TRUE(book.Find("st-1")->reports.empty());
    // The report is already gone, so clearing it again is no news.
    EXPECT_FALSE(take("totem/v1/st-1/route/reported", "", kNow));

    // What the store kept comes first; the broker's repeat of it is no news.
    FactsBook restarted;
    // A copy, so setting the group leaves the first book alone. It holds the station as offline
    // since kNow, which the repeat 5 minutes later must not move.
    StationFacts kept = *book.Find("st-1");
    kept.group = "nord";
    restarted.Seed(kept);
    EXPECT_FALSE(
        restarted.Take(*ReadFleetMessage("totem/v1/st-1/status", "offline", kNow + minutes(5))));
    EXPECT_EQ(restarted.Find("st-1")->presenceSince, kNow);
    // The group isn't in the status message, so it must survive the merge.
    EXPECT_EQ(restarted.Snapshot().at(0).group, "nord");
}

}  // namespace
}  // namespace totem::office
