// A station's journal head against the one head office keeps.
#include "fleet/journal_head.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet/fleet_tables.h"

namespace totem::fleet {
namespace {

using namespace wire;

// The letter is repeated to 64 characters, so two heads carry the same hash exactly when their
// letters match. A row then only spells out what differs from key "k1" and an intact journal.
JournalReported Head(std::int64_t place, char hash, std::string key = "k1", bool intact = true) {
    return {std::string(64, hash), place, std::move(key), intact};
}

// One step of the comparison: the head held before, absent on a first report, the head just
// reported, and the verdict expected of the pair.
struct HeadCase {
    const char* name;
    std::optional<JournalReported> kept;
    JournalReported now;
    HeadVerdict verdict;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class Heads : public ::testing::TestWithParam<HeadCase> {};

TEST_P(Heads, SaysWhatChanged) {
    // Comparing codes rather than enum values makes a failure print readable words, and the
    // std::string on one side makes it a comparison of text.
    EXPECT_EQ(HeadCode(CheckHead(GetParam().kept, GetParam().now)),
              std::string(HeadCode(GetParam().verdict)));
}

// Several rows pin which rule wins when two apply. A first report that says altered is Altered,
// not First. Going from place 20 back to 5 is Replaced under k1 but KeyChanged under k2. An empty
// kept key that becomes k1 counts as Advanced, even with place and hash unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Heads,
    ::testing::Values(
        HeadCase{"first", std::nullopt, Head(20, 'a'), HeadVerdict::First},
        HeadCase{"first but says altered", std::nullopt, Head(20, 'a', "k1", false),
                 HeadVerdict::Altered},
        HeadCase{"same", Head(20, 'a'), Head(20, 'a'), HeadVerdict::Same},
        HeadCase{"further", Head(20, 'a'), Head(21, 'b'), HeadVerdict::Advanced},
        HeadCase{"place goes back", Head(20, 'a'), Head(5, 'b'), HeadVerdict::Replaced},
        HeadCase{"other hash at the same place", Head(20, 'a'), Head(20, 'b'),
                 HeadVerdict::Altered},
        HeadCase{"station says altered", Head(20, 'a'), Head(21, 'b', "k1", false),
                 HeadVerdict::Altered},
        HeadCase{"other key", Head(20, 'a'), Head(21, 'b', "k2"), HeadVerdict::KeyChanged},
        HeadCase{"key gone", Head(20, 'a'), Head(21, 'b', ""), HeadVerdict::KeyChanged},
        HeadCase{"first key of an earlier release", Head(20, 'a', ""), Head(20, 'a'),
                 HeadVerdict::Advanced},
        HeadCase{"replaced under another key", Head(20, 'a'), Head(5, 'b', "k2"),
                 HeadVerdict::KeyChanged}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so "place
        // goes back" becomes "place_goes_back".
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(Heads, WordsForTheAlarmsOnly) {
    for (HeadVerdict v : {HeadVerdict::First, HeadVerdict::Same, HeadVerdict::Advanced,
                          HeadVerdict::Altered, HeadVerdict::Replaced, HeadVerdict::KeyChanged}) {
        // A verdict has words exactly when it raises an alarm, so the two functions must change
        // together.
        EXPECT_EQ(HeadAlarm(v), std::string(HeadWords(v)).size() > 0) << HeadCode(v);
        EXPECT_EQ(HeadNamed(HeadCode(v)), v);
    }
    EXPECT_EQ(std::string(HeadWords(HeadVerdict::Replaced)), "journal remplacé");
    EXPECT_FALSE(HeadNamed("other").has_value());
}

// The reports of a station's displays, each of its own moment.
TEST(Heads, DisplaysOfOneStationAgree) {
    // Displays report at different moments, so place 30 beside place 20 is no disagreement.
    EXPECT_EQ(CheckHeads({Head(30, 'c'), Head(20, 'a'), Head(20, 'a')}), std::nullopt);
    EXPECT_EQ(CheckHeads({Head(20, 'a'), Head(20, 'b')}), HeadVerdict::Altered);
    EXPECT_EQ(CheckHeads({Head(30, 'c', "k2"), Head(20, 'a')}), HeadVerdict::KeyChanged);
    // A display that says altered outweighs the differing keys.
    EXPECT_EQ(CheckHeads({Head(30, 'c', "k1", false), Head(20, 'a', "k2")}), HeadVerdict::Altered);
    EXPECT_EQ(CheckHeads({}), std::nullopt);
}

// `totem-fleet status` reads the retained reports alone, by the same rule.
TEST(Heads, StatusShowsAJournalTheDisplaysDisagreeOn) {
    auto display = [](std::string name, JournalReported head) {
        Reported r;
        r.state = wire::SetState::None;
        r.journal = std::move(head);
        return DisplayView{std::move(name), "", std::nullopt, r};
    };
    // Two hashes at place 20 contradict each other, whereas st-02 below merely has one display a
    // place ahead.
    const StationView bad{"st-01",
                          Presence::Online,
                          {display("caisse", Head(20, 'a')), display("totem", Head(20, 'b'))}};
    const StationView good{"st-02",
                           Presence::Online,
                           {display("caisse", Head(20, 'a')), display("totem", Head(21, 'b'))}};
    const std::string table = StatusTable({bad, good}, true);
    std::size_t marks = 0;
    for (auto at = table.find("« journal altéré »"); at != std::string::npos;
         at = table.find("« journal altéré »", at + 1))
        ++marks;
    EXPECT_EQ(marks, 2u) << table;  // both displays of st-01, none of st-02
    const auto doc = nlohmann::json::parse(StatusJson({bad, good}));
    EXPECT_EQ(doc[0]["journal"], "altered");
    EXPECT_TRUE(doc[1]["journal"].is_null());
}

}  // namespace
}  // namespace totem::fleet
