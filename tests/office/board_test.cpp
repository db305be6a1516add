// The board's state of each sign and station, and the filters, counts,
// order and pages the page asks for.
#include "office/board.h"

#include <gtest/gtest.h>

namespace totem::office {
namespace {

using std::chrono::minutes;

const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z
const PriceTexts kWanted{"1,899", "", "", "1,659", "", ""};
const PriceTexts kOld{"1,859", "", "", "1,629", "", ""};
const PriceTexts kLocal{"1,999", "", "", "1,659", "", ""};

struct SignCase {
    const char* name;
    Presence presence;
    std::optional<WantedSet> wanted;
    std::optional<DisplayReport> report;
    SignState state;
    std::optional<Instant> since;
    bool late;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.name; }

WantedSet Wanted(minutes ago, std::optional<Instant> at = std::nullopt) {
    return {"totem", "v2", kWanted, at, kNow - ago};
}

DisplayReport Report(const std::string& version, SetProgress progress, PriceTexts shown,
                     minutes shownAgo = minutes(30)) {
    return {"totem",         version,      progress, shown,
            kNow - shownAgo, std::nullopt, "",       kNow - minutes(1)};
}

class SignStates : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignStates, SayWhatTheSignShowsAgainstWhatHeadOfficeWants) {
    const SignCase& c = GetParam();
    StationFacts s{"st-1", "nord", c.presence, kNow - minutes(20), {}, {}};
    if (c.report) s.reports.push_back(*c.report);
    if (c.wanted) s.wanted.push_back(*c.wanted);
    const BoardLine line = LineFor(s, kNow, BoardSettings{minutes(5)});
    ASSERT_EQ(line.displays.size(), 1u);
    const DisplayLine& d = line.displays[0];
    EXPECT_EQ(SignStateCode(d.state), std::string(SignStateCode(c.state)));
    EXPECT_EQ(d.since, c.since);
    EXPECT_EQ(d.late, c.late);
    EXPECT_EQ(line.state, d.state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignStates,
    ::testing::Values(SignCase{"ShowsWhatIsWanted", Presence::Online, Wanted(minutes(3)),
                               Report("v2", SetProgress::Applied, kWanted, minutes(2)),
                               SignState::AJour, kNow - minutes(2), false},
                      // The same prices from the station's own hand still are what is wanted.
                      SignCase{"SamePricesOtherVersion", Presence::Online, Wanted(minutes(3)),
                               Report("v1", SetProgress::Applied, kWanted), SignState::AJour,
                               kNow - minutes(30), false},
                      SignCase{"NothingWanted", Presence::Online, std::nullopt,
                               Report("", SetProgress::Unknown, kOld), SignState::AJour,
                               kNow - minutes(30), false},
                      SignCase{"NotYetTaken", Presence::Online, Wanted(minutes(3)),
                               Report("v1", SetProgress::Applied, kOld), SignState::EnCours,
                               kNow - minutes(3), false},
                      SignCase{"NotTakenPastConvergeWithin", Presence::Online, Wanted(minutes(6)),
                               Report("v1", SetProgress::Applied, kOld), SignState::EnCours,
                               kNow - minutes(6), true},
                      SignCase{"NoReportAtAll", Presence::Online, Wanted(minutes(1)), std::nullopt,
                               SignState::EnCours, kNow - minutes(1), false},
                      SignCase{"HeldForLater", Presence::Online,
                               Wanted(minutes(20), kNow + minutes(60)),
                               Report("v2", SetProgress::Pending, kOld), SignState::EnCours,
                               kNow - minutes(20), false},
                      // A retry within converge_within is still under way, not a failure.
                      SignCase{"FailedButRetrying", Presence::Online, Wanted(minutes(2)),
                               Report("v2", SetProgress::Failed, kOld), SignState::EnCours,
                               kNow - minutes(2), false},
                      SignCase{"FailedPastConvergeWithin", Presence::Online, Wanted(minutes(8)),
                               Report("v2", SetProgress::Failed, kOld), SignState::Echec,
                               kNow - minutes(3), true},
                      SignCase{"Refused", Presence::Online, Wanted(minutes(2)),
                               Report("v2", SetProgress::Rejected, kOld), SignState::Refuse,
                               kNow - minutes(1), false},
                      // Applied, then changed at the station: what it shows since then.
                      SignCase{"ChangedAtTheStation", Presence::Online, Wanted(minutes(30)),
                               Report("v2", SetProgress::Applied, kLocal, minutes(10)),
                               SignState::Ecart, kNow - minutes(10), false},
                      SignCase{"SupersededAtTheStation", Presence::Online, Wanted(minutes(30)),
                               Report("v2", SetProgress::Superseded, kLocal, minutes(10)),
                               SignState::Ecart, kNow - minutes(10), false},
                      SignCase{"Offline", Presence::Offline, Wanted(minutes(3)),
                               Report("v2", SetProgress::Applied, kWanted), SignState::HorsLigne,
                               kNow - minutes(20), false},
                      SignCase{"NeverSaidItWasThere", Presence::Unknown, std::nullopt,
                               Report("", SetProgress::Unknown, kOld), SignState::HorsLigne,
                               kNow - minutes(20), false}),
    [](const auto& info) { return info.param.name; });

TEST(StationLine, TakesItsWorstDisplayAndItsOldestSince) {
    StationFacts s{"st-1", "nord", Presence::Online, kNow - minutes(60), {}, {}};
    s.wanted = {{"boutique", "v2", kWanted, std::nullopt, kNow - minutes(2)},
                {"route", "v2", kWanted, std::nullopt, kNow - minutes(4)},
                {"lavage", "v2", kWanted, std::nullopt, kNow - minutes(4)}};
    s.reports = {{"boutique", "v1", SetProgress::Applied, kOld, kNow - minutes(50), {}, "", kNow},
                 {"route", "v1", SetProgress::Applied, kOld, kNow - minutes(50), {}, "", kNow},
                 {"lavage", "v2", SetProgress::Applied, kWanted, kNow - minutes(1), {}, "", kNow}};
    const BoardLine line = LineFor(s, kNow, BoardSettings{});
    ASSERT_EQ(line.displays.size(), 3u);
    EXPECT_EQ(line.displays[0].display, "boutique");  // by name
    EXPECT_EQ(line.state, SignState::EnCours);
    EXPECT_EQ(line.since, kNow - minutes(4));
    EXPECT_FALSE(line.late);

    s.presence = Presence::Online;
    StationFacts empty{"st-2", "", Presence::Online, kNow - minutes(5), {}, {}};
    EXPECT_EQ(LineFor(empty, kNow, {}).state, SignState::AJour);
    empty.presence = Presence::Offline;
    EXPECT_EQ(LineFor(empty, kNow, {}).state, SignState::HorsLigne);
}

BoardLine Line(const std::string& station, const std::string& group, SignState state, minutes ago,
               bool late = false) {
    BoardLine l;
    l.station = station;
    l.group = group;
    l.state = state;
    l.since = kNow - ago;
    l.late = late;
    return l;
}

std::vector<std::string> Names(const BoardPage& page) {
    std::vector<std::string> out;
    for (const auto& l : page.lines) out.push_back(l.station);
    return out;
}

class Board : public ::testing::Test {
protected:
    std::vector<BoardLine> lines{
        Line("st-a", "nord", SignState::AJour, minutes(90)),
        Line("st-b", "sud", SignState::EnCours, minutes(2)),
        Line("st-c", "nord", SignState::HorsLigne, minutes(30)),
        Line("st-d", "nord", SignState::EnCours, minutes(1), true),
        Line("st-e", "sud", SignState::Ecart, minutes(10)),
        Line("st-f", "nord", SignState::Ecart, minutes(40)),
        Line("Lyon-1", "Rhône", SignState::Refuse, minutes(5)),
    };
};

TEST_F(Board, PutsWhatNeedsAttentionFirst) {
    const BoardPage page = QueryBoard(lines, {});
    EXPECT_EQ(Names(page),
              (std::vector<std::string>{"st-c", "Lyon-1", "st-f", "st-e", "st-d", "st-b", "st-a"}));
    EXPECT_EQ(page.matching, 7u);
}

TEST_F(Board, FiltersAndCountsPerStateOverTheOtherFilters) {
    BoardQuery q;
    q.group = "nord";
    q.states = {SignState::Ecart, SignState::EnCours};
    const BoardPage page = QueryBoard(lines, q);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"st-f", "st-d"}));
    EXPECT_EQ(page.matching, 2u);
    // The counts show what every state of "nord" holds, whatever state is picked.
    const std::array<std::size_t, kSignStates> nord{1, 0, 0, 1, 1, 1};
    EXPECT_EQ(page.counts, nord);

    BoardQuery text;
    text.text = "LYON";
    EXPECT_EQ(Names(QueryBoard(lines, text)), (std::vector<std::string>{"Lyon-1"}));
    text.text = "rh";  // the group matches too
    EXPECT_EQ(QueryBoard(lines, text).matching, 1u);
    text.text = "paris";
    EXPECT_EQ(QueryBoard(lines, text).matching, 0u);
}

TEST_F(Board, PagesThroughTheSameOrder) {
    BoardQuery q;
    q.limit = 3;
    std::vector<std::string> all;
    for (q.offset = 0; q.offset < 9; q.offset += 3) {
        const BoardPage page = QueryBoard(lines, q);
        EXPECT_EQ(page.matching, 7u);
        for (const auto& n : Names(page)) all.push_back(n);
    }
    EXPECT_EQ(all, Names(QueryBoard(lines, {})));
    q.offset = 7;
    EXPECT_TRUE(QueryBoard(lines, q).lines.empty());
    q.offset = 0;
    q.limit = 0;
    EXPECT_TRUE(QueryBoard(lines, q).lines.empty());
}

TEST(SignStateNames, GoBothWays) {
    for (std::size_t i = 0; i < kSignStates; ++i) {
        const auto s = static_cast<SignState>(i);
        EXPECT_EQ(ParseSignState(SignStateCode(s)), s);
    }
    EXPECT_STREQ(SignStateWords(SignState::Ecart), "écart");
    EXPECT_FALSE(ParseSignState("écart"));
}

}  // namespace
}  // namespace totem::office
