// The board's state of each sign and station, and the filters, counts,
// order and pages the page asks for.
#include "office/board.h"

#include <gtest/gtest.h>

#include <tuple>

#include "facts_fixture.h"
#include "fleet/fleet_view.h"
#include "office/facts_book.h"
#include "office/report_adapter.h"
#include "wire/topics.h"

namespace totem::office {
namespace {

using std::chrono::minutes;

// Fixed clock: message times, expected `since` values and lateness are all offsets from it, so
// nothing depends on when the test runs.
const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z
const PriceTexts kWanted{"1,899", "", "", "1,659", "", ""};
const PriceTexts kOld{"1,859", "", "", "1,629", "", ""};
// Keeps the wanted 1,659 and changes the first price alone, so the drift cases differ from head
// office's set by a single price.
const PriceTexts kLocal{"1,999", "", "", "1,659", "", ""};

// One station's messages on the broker: its status, head office's set for
// its display (published `publishedAgo` before now), its report (received a
// minute ago).
struct SignCase {
    // Also becomes the name of the generated test, so it must be unique and made of characters
    // that GoogleTest accepts there.
    const char* name;
    // The status payload as sent; an empty string means that no status message was sent at all.
    const char* presence;
    std::optional<minutes> publishedAgo;  // none: head office wants nothing
    std::optional<wire::Reported> report;
    SignState state;
    // The instant expected on the display's line. Depending on the state it comes from the sign's
    // own change, the publication, the status or the report.
    std::optional<Instant> since;
    bool late;
    // What `totem-fleet status` says, when it differs: it has no
    // converge_within, so nothing is overdue for it.
    std::optional<SignState> status = std::nullopt;
    // A set with a later start is not overdue while it waits, however long ago it was published.
    std::optional<Instant> at = std::nullopt;  // the set's `à partir du`
};

// GoogleTest finds this by its name and argument type, and prints the case's name on a failure
// instead of the bytes of the struct.
void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

// A report of head office's `version` in `state`; the sign shows `shown`
// (head office's `shownVersion`, or another hand's when it is empty) since
// `shownAgo`.
wire::Reported Report(const std::string& version, const std::string& state,
                      const std::string& shownVersion, PriceTexts shown,
                      minutes shownAgo = minutes(30)) {
    wire::Reported r;
    r.version = version;
    r.state = wire::SetStateOrUnknown(state);
    r.shown = shown;
    r.shownVersion = shownVersion;
    // The origin follows from the version: prices shown without a head office version came from
    // another hand, so a case cannot combine the two in a way that contradicts itself.
    r.shownOrigin = shownVersion.empty() ? wire::Origin::Api : wire::Origin::Mqtt;
    r.shownAt = wire::StationTime{kNow - shownAgo, 0};
    return r;
}

class SignStates : public ::testing::TestWithParam<SignCase> {};

// The board and `totem-fleet status` read the same messages, and the board
// reads each sign by the fleet's rule: they agree on every sign.
TEST_P(SignStates, TheBoardAndTheFleetsStatusAgree) {
    // Builds the case's messages once and feeds them to both readers, so a difference between the
    // two comes from how they judge, not from what they were given.
    const SignCase& c = GetParam();
    // Topic, payload and time of receipt. The status is 20 minutes old and the report one minute
    // old in all cases, which is where expected times such as kNow - 20 min for an absent station
    // come from.
    std::vector<std::tuple<std::string, std::string, Instant>> messages;
    // An empty presence leaves the message out; sending an empty payload would be a different
    // situation.
    if (*c.presence != '\0')
        messages.emplace_back(wire::StatusTopic("st-1"), c.presence, kNow - minutes(20));
    if (c.publishedAgo)
        messages.emplace_back(wire::DesiredTopic("st-1", "totem"),
                              wire::DesiredJson({"v2", wire::NameGiven(kWanted), c.at, false}),
                              kNow - *c.publishedAgo);
    if (c.report)
        messages.emplace_back(wire::ReportedTopic("st-1", "totem"), wire::ReportedJson(*c.report),
                              kNow - minutes(1));

    FactsBook book;
    fleet::FleetView view;
    for (const auto& [topic, payload, at] : messages) {
        // Goes through the real topics and JSON, so the writing and the reading of the messages
        // are tested along with the states.
        const auto fact = ReadFleetMessage(topic, payload, at);
        ASSERT_TRUE(fact) << topic;
        // The desired set is head office's own publication here.
        if (fact->kind == FleetFact::Wanted)
            book.SetWanted(fact->station, *fact->wanted);
        else
            book.Take(*fact);
        // The view is given no time of receipt, so it cannot tell that something is overdue. That
        // is why some cases carry a separate `status`.
        view.Take(topic, payload);
    }
    // Must stop the test here, since the next line dereferences the result. A station is known as
    // soon as one message has named it.
    ASSERT_NE(book.Find("st-1"), nullptr);
    const BoardLine line = LineFor(*book.Find("st-1"), kNow, BoardSettings{minutes(5)});
    ASSERT_EQ(line.displays.size(), 1u);
    const DisplayLine& d = line.displays[0];
    // Compares codes rather than enum values, so a failure shows the state's name instead of a
    // number.
    EXPECT_EQ(SignStateCode(d.state), std::string(SignStateCode(c.state)));
    EXPECT_EQ(d.since, c.since);
    EXPECT_EQ(d.late, c.late);
    // With a single display, the station's state can be no other than that display's.
    EXPECT_EQ(line.state, d.state);

    const auto stations = view.Stations();
    ASSERT_EQ(stations.size(), 1u);
    ASSERT_EQ(stations[0].displays.size(), 1u);
    EXPECT_EQ(SignStateCode(fleet::StateOf(stations[0], stations[0].displays[0])),
              std::string(SignStateCode(c.status.value_or(c.state))));
}

// A sign that shows nothing: all its prices are empty.
const PriceTexts kNone{};

// With converge_within at five minutes, a set published six minutes ago without an answer is late
// and one of three minutes is not. A failure published eight minutes ago counts from kNow - 3 min,
// when the five minutes ran out, and the fleet's status still calls it pending. A refusal counts
// from its report, a minute ago, without waiting for the limit. Drift and InStep count from when
// the sign took its present prices.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignStates,
    ::testing::Values(
        SignCase{"ShowsWhatIsWanted", "online", minutes(3),
                 Report("v2", "applied", "v2", kWanted, minutes(2)), SignState::InStep,
                 kNow - minutes(2), false},
        // The same prices typed at the station are not head office's set:
        // its answer is still awaited.
        SignCase{"SamePricesByAnotherHand", "online", minutes(3),
                 Report("v1", "applied", "", kWanted), SignState::NoAnswer, kNow - minutes(3),
                 false},
        SignCase{"NothingWanted", "online", std::nullopt, Report("", "none", "", kOld),
                 SignState::NoDesired, kNow - minutes(30), false},
        SignCase{"NotYetTaken", "online", minutes(3), Report("v1", "applied", "v1", kOld),
                 SignState::NoAnswer, kNow - minutes(3), false},
        SignCase{"NotTakenPastConvergeWithin", "online", minutes(6),
                 Report("v1", "applied", "v1", kOld), SignState::NoAnswer, kNow - minutes(6), true},
        SignCase{"NoReportAtAll", "online", minutes(1), std::nullopt, SignState::NoAnswer,
                 kNow - minutes(1), false},
        SignCase{"HeldForLater", "online", minutes(20), Report("v2", "pending", "v1", kOld),
                 SignState::Pending, kNow - minutes(20), false, std::nullopt, kNow + minutes(60)},
        // A retry within converge_within is still under way, not a failure.
        SignCase{"FailedButRetrying", "online", minutes(2), Report("v2", "failed", "v1", kOld),
                 SignState::Pending, kNow - minutes(2), false},
        SignCase{"FailedPastConvergeWithin", "online", minutes(8),
                 Report("v2", "failed", "v1", kOld), SignState::Failed, kNow - minutes(3), true,
                 SignState::Pending},
        SignCase{"Refused", "online", minutes(2), Report("v2", "rejected", "v1", kOld),
                 SignState::Rejected, kNow - minutes(1), false},
        // Applied, then changed at the station: what it shows since then.
        SignCase{"ChangedAtTheStation", "online", minutes(30),
                 Report("v2", "applied", "", kLocal, minutes(10)), SignState::Drift,
                 kNow - minutes(10), false},
        SignCase{"SupersededAtTheStation", "online", minutes(30),
                 Report("v2", "superseded", "", kLocal, minutes(10)), SignState::Drift,
                 kNow - minutes(10), false},
        // Its sign still shows the set while the station is away.
        SignCase{"InStepWhileAway", "offline", minutes(3), Report("v2", "applied", "v2", kWanted),
                 SignState::InStep, kNow - minutes(30), false},
        SignCase{"AwayBeforeItAnswered", "offline", minutes(3), Report("v1", "applied", "v1", kOld),
                 SignState::Offline, kNow - minutes(20), false},
        SignCase{"NeverSaidItWasThere", "", std::nullopt, Report("", "none", "", kNone),
                 SignState::NoDesired, kNow - minutes(30), false}),
    [](const auto& info) { return info.param.name; });

// boutique and route still show v1 and have waited two and four minutes for v2; lavage shows v2.
// The station takes the worst state, NoAnswer, and route's four minutes as the older wait.
TEST(StationLine, TakesItsWorstDisplayAndItsOldestSince) {
    StationFacts s{"st-1", "nord", Presence::Online, kNow - minutes(60), {}, {}, {}};
    // The three are listed out of name order, so the check on displays[0] and displays[1] proves
    // that the line sorts them.
    s.wanted = {Wanted("boutique", "v2", kWanted, std::nullopt, kNow - minutes(2)),
                Wanted("route", "v2", kWanted, std::nullopt, kNow - minutes(4)),
                Wanted("lavage", "v2", kWanted, std::nullopt, kNow - minutes(4))};
    s.reports = {
        KeptReport(
            {"boutique", "v1", SetProgress::Applied, kOld, kNow - minutes(50), {}, "", kNow, "v1"}),
        KeptReport(
            {"route", "v1", SetProgress::Applied, kOld, kNow - minutes(50), {}, "", kNow, "v1"}),
        KeptReport({"lavage",
                    "v2",
                    SetProgress::Applied,
                    kWanted,
                    kNow - minutes(1),
                    {},
                    "",
                    kNow,
                    "v2"})};
    const BoardLine line = LineFor(s, kNow, BoardSettings{});
    ASSERT_EQ(line.displays.size(), 3u);
    EXPECT_EQ(line.displays[0].display, "boutique");  // by name
    // lavage, given last, comes second by name. Its state is its own: the station's worst state is
    // not copied onto its displays.
    EXPECT_EQ(line.displays[1].state, SignState::InStep);
    EXPECT_EQ(line.state, SignState::NoAnswer);
    EXPECT_EQ(line.since, kNow - minutes(4));
    EXPECT_FALSE(line.late);

    s.presence = Presence::Online;
    // A station without displays has nothing to be judged by, so it is NoDesired both online and
    // away. Its absence shows in `presence` and `presenceSince` instead of in the state.
    StationFacts empty{"st-2", "", Presence::Online, kNow - minutes(5), {}, {}, {}};
    EXPECT_EQ(LineFor(empty, kNow, {}).state, SignState::NoDesired);
    empty.presence = Presence::Offline;
    const BoardLine away = LineFor(empty, kNow, {});
    EXPECT_EQ(away.state, SignState::NoDesired);
    EXPECT_EQ(away.presence, Presence::Offline);
    EXPECT_EQ(away.presenceSince, kNow - minutes(5));
}

// Builds a line straight from its fields, without LineFor, so the tests of QueryBoard do not
// depend on how states are worked out. A station can thus be given a state and a presence that are
// chosen apart.
BoardLine Line(const std::string& station, const std::string& group, SignState state, minutes ago,
               bool late = false, Presence presence = Presence::Online) {
    BoardLine l;
    l.station = station;
    l.group = group;
    l.state = state;
    l.presence = presence;
    l.since = kNow - ago;
    l.late = late;
    return l;
}

// The stations in page order; comparing this list checks the filter and the sort at once.
std::vector<std::string> Names(const BoardPage& page) {
    std::vector<std::string> out;
    for (const auto& l : page.lines) out.push_back(l.station);
    return out;
}

// GoogleTest makes a new fixture for each test, so a test may change `lines` without touching the
// others.
class Board : public ::testing::Test {
protected:
    // Listed in an order that differs from the expected one, with pairs in the same state so that
    // the rules for ties are tested too.
    std::vector<BoardLine> lines{
        Line("st-a", "nord", SignState::InStep, minutes(90)),
        Line("st-b", "sud", SignState::Pending, minutes(2)),
        Line("st-c", "nord", SignState::Offline, minutes(30), false, Presence::Offline),
        Line("st-d", "nord", SignState::Pending, minutes(1), true),
        Line("st-e", "sud", SignState::Drift, minutes(10)),
        Line("st-f", "nord", SignState::Drift, minutes(40)),
        Line("Lyon-1", "Rhône", SignState::Rejected, minutes(5)),
        // In step, but its station is away: before those that are there.
        Line("st-g", "sud", SignState::InStep, minutes(5), false, Presence::Offline),
    };
};

// The state comes first, then ties are broken. st-f has drifted for longer than st-e. st-d is late
// and goes before st-b, although st-b has been pending longer. st-g is away and goes before st-a,
// although st-a has been in step longer.
TEST_F(Board, PutsWhatNeedsAttentionFirst) {
    const BoardPage page = QueryBoard(lines, {});
    EXPECT_EQ(Names(page), (std::vector<std::string>{"st-f", "st-e", "Lyon-1", "st-d", "st-b",
                                                     "st-c", "st-g", "st-a"}));
    EXPECT_EQ(page.matching, 8u);
}

// `matching` follows all the filters, but the counts leave out the filter on states, so the page
// can show what picking another state would give.
TEST_F(Board, FiltersAndCountsPerStateOverTheOtherFilters) {
    BoardQuery q;
    q.group = "nord";
    q.states = {SignState::Drift, SignState::Pending};
    const BoardPage page = QueryBoard(lines, q);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"st-f", "st-d"}));
    EXPECT_EQ(page.matching, 2u);
    // The counts show what every state of "nord" holds, whatever state is picked.
    const std::array<std::size_t, kSignStates> nord{1, 0, 0, 1, 1, 0, 1, 0};
    // One slot per state, in enum order. The four stations of "nord" are all counted, among them
    // st-a in step and st-c offline, which the picked states leave out; so the counts add up to 4
    // while `matching` is 2.
    EXPECT_EQ(page.counts, nord);

    BoardQuery text;
    // Capitals do not matter: "LYON" finds Lyon-1.
    text.text = "LYON";
    EXPECT_EQ(Names(QueryBoard(lines, text)), (std::vector<std::string>{"Lyon-1"}));
    text.text = "rh";  // the group matches too
    EXPECT_EQ(QueryBoard(lines, text).matching, 1u);
    // No match gives an empty result, not an error.
    text.text = "paris";
    EXPECT_EQ(QueryBoard(lines, text).matching, 0u);
}

// Offsets 0, 3 and 6 give pages of 3, 3 and 2 lines. Joined together they must equal the full
// list, so no line is repeated or lost between pages; this needs the same order on each query.
TEST_F(Board, PagesThroughTheSameOrder) {
    BoardQuery q;
    q.limit = 3;
    std::vector<std::string> all;
    for (q.offset = 0; q.offset < 9; q.offset += 3) {
        const BoardPage page = QueryBoard(lines, q);
        // Counts what the filters let through, not what the page holds, so it stays 8 on the short
        // last page too.
        EXPECT_EQ(page.matching, 8u);
        for (const auto& n : Names(page)) all.push_back(n);
    }
    EXPECT_EQ(all, Names(QueryBoard(lines, {})));
    // An offset equal to the number of lines is just past the end and gives an empty page.
    q.offset = 8;
    EXPECT_TRUE(QueryBoard(lines, q).lines.empty());
    q.offset = 0;
    // A limit of zero means no lines; it does not mean unlimited.
    q.limit = 0;
    EXPECT_TRUE(QueryBoard(lines, q).lines.empty());
}

// The line's gap is the station's largest relative to its median, signed;
// far beyond the settings' share, either way (GO is index 3, SP98 0).
TEST(StationLine, TakesTheLargestGapToTheLocalMedian) {
    // The share decides, not the amount: 50 on 1000 is 5 % and beats 90 on 2000, which is 4.5 %.
    // The limit itself is not beyond: 80 / 1600 is exactly 5 % and not far, while 81 / 1600, about
    // 5.06 %, is far, above or below the median.
    const struct {
        const char* name;
        std::vector<wire::MarketReported> market;
        std::optional<std::size_t> product;  // nullopt: no gap known
        double gap;
        bool far;
    } cases[] = {
        {"none known", {}, std::nullopt, 0, false},
        {"below, largest share", {{0, 1900, 60}, {3, 1600, -80}}, 3, -80, false},
        {"share, not euros", {{0, 2000, 90}, {3, 1000, -50}}, 3, -50, false},
        {"above, far", {{3, 1600, 81}}, 3, 81, true},
        {"below, far", {{3, 1600, -81}}, 3, -81, true},
        {"at the share, not beyond", {{3, 1600, 80}}, 3, 80, false},
    };
    for (const auto& c : cases) {
        StationFacts s{"st-1", "", Presence::Online, kNow, {}, {}, {}};
        s.market = c.market;
        s.marketSince = kNow - minutes(3);
        const BoardLine line = LineFor(s, kNow, {minutes(5), 0.05});
        // Stops before the gap is read when its presence is not as expected. Without market
        // figures there is none, and the `continue` below skips the checks on its content.
        ASSERT_EQ(line.gap.has_value(), c.product.has_value()) << c.name;
        EXPECT_EQ(line.farFromMedian, c.far) << c.name;
        if (!line.gap) continue;
        EXPECT_EQ(line.gap->product, *c.product) << c.name;
        // The sign is kept, so a station below its median has a negative gap although the size
        // alone picked it.
        EXPECT_EQ(line.gap->gap, c.gap) << c.name;
        // Dated from the market figures, not from the station's presence, which starts at kNow
        // here.
        EXPECT_EQ(line.gapSince, kNow - minutes(3)) << c.name;
    }
}

TEST_F(Board, FiltersTheStationsFarFromTheLocalMedianAndSortsByTheirGap) {
    // Sets the gap and the far flag on the fixture's own lines. The flag is given by hand because
    // QueryBoard filters on it; working it out from the share is LineFor's part.
    const auto gap = [&](const std::string& station, double milli, bool far) {
        for (auto& l : lines)
            if (l.station == station) {
                l.gap = MarketGap{3, milli, 1600};
                l.farFromMedian = far;
            }
    };
    gap("st-a", -120, true);
    gap("st-e", 100, true);
    gap("st-b", 10, false);
    BoardQuery q;
    q.farFromMedian = true;
    BoardPage page = QueryBoard(lines, q);
    // The filter alone leaves the order as it was: st-e has drifted and so comes before st-a, in
    // step, although st-a's gap is larger.
    EXPECT_EQ(Names(page), (std::vector<std::string>{"st-e", "st-a"}));
    const std::array<std::size_t, kSignStates> far{1, 0, 0, 0, 0, 0, 1, 0};
    // Unlike the filter on states, this one narrows the counts too: one drifting station and one
    // in step are left.
    EXPECT_EQ(page.counts, far);

    // Sorting by gap does not filter: all eight stations stay. Sizes 120, 100 and 10 come first,
    // with -120 ahead of +100, then the five without a gap in their usual order.
    q.farFromMedian = false;
    q.byGap = true;
    // Largest first whatever its sign, then the rest as they need attention.
    EXPECT_EQ(Names(QueryBoard(lines, q)),
              (std::vector<std::string>{"st-a", "st-e", "st-b", "st-f", "Lyon-1", "st-d", "st-c",
                                        "st-g"}));
}

// Runs through the enum by number, so its values must go from 0 to kSignStates - 1 without a hole,
// and each needs a code of its own that parses back to it.
TEST(SignStateNames, GoBothWays) {
    for (std::size_t i = 0; i < kSignStates; ++i) {
        const auto s = static_cast<SignState>(i);
        EXPECT_EQ(ParseSignState(SignStateCode(s)), s);
    }
    // The words are for people and the codes for queries and metrics. Parsing must refuse the
    // words, so the two cannot be mixed up.
    EXPECT_STREQ(SignStateWords(SignState::Drift), "écart");
    EXPECT_FALSE(ParseSignState("écart"));
}

}  // namespace
}  // namespace totem::office
