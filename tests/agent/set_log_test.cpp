// The level of the agent's line for each change of a set, from a table that
// covers every state; then a station whose display fails, refuses and has a
// failing set replaced, each said at its level (journalctl -p warning must
// show a sign that cannot be updated).
#include <gtest/gtest.h>

#include <deque>

#include "journal/outcome.h"
#include "station/station.h"
#include "platform/log.h"
#include "tests/ports_home.h"
#include "tests/wait_for.h"

namespace totem::journal {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using platform::SetLogSink;

// Checks how loudly the agent speaks of a set: first the level chosen for a change of state, then
// the wording of the lines, then both together in a running station. The table gives SetLogLevel a
// state before, a state after and a diagnosis. The station test replaces the serial line with a
// function that hands out prepared diagnoses, and LogLines collects what is logged by taking over
// the log sink. That test waits for each line before it moves the clock or submits again, since
// the next step depends on the failure already being recorded.
struct LevelCase {
    const char* name;
    SetState before;
    SetState after;
    Diagnosis diagnosis;
    LogLevel level;
};

// GoogleTest finds this overload by the type of the argument and prints the name of the row
// instead of its raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

// A failure is a Warning when the port or the line is at fault and an Error when the block was
// refused twice or the payload cannot be sent. Superseded shows why the state before is needed:
// coming from Pending it is Info, coming from Failed it is an Error, because those prices were
// tried and never shown.
constexpr LevelCase kLevels[] = {
    {"taken", SetState::Pending, SetState::Pending, Diagnosis::Acknowledged, LogLevel::Info},
    {"on the line", SetState::Pending, SetState::Sending, Diagnosis::Acknowledged, LogLevel::Info},
    {"acknowledged", SetState::Sending, SetState::Applied, Diagnosis::Acknowledged, LogLevel::Info},
    {"acknowledged after failing", SetState::Failed, SetState::Applied, Diagnosis::Acknowledged,
     LogLevel::Info},
    {"cancelled", SetState::Pending, SetState::Cancelled, Diagnosis::Acknowledged, LogLevel::Info},
    {"replaced before it was sent", SetState::Pending, SetState::Superseded,
     Diagnosis::Acknowledged, LogLevel::Info},
    {"replaced while failing", SetState::Failed, SetState::Superseded, Diagnosis::Acknowledged,
     LogLevel::Error},
    {"port not found", SetState::Sending, SetState::Failed, Diagnosis::PortNotFound,
     LogLevel::Warning},
    {"port in use", SetState::Sending, SetState::Failed, Diagnosis::PortInUse, LogLevel::Warning},
    {"no answer", SetState::Sending, SetState::Failed, Diagnosis::NoAnswerToEnq, LogLevel::Warning},
    {"not ready", SetState::Sending, SetState::Failed, Diagnosis::NakToEnq, LogLevel::Warning},
    {"noise on the line", SetState::Sending, SetState::Failed, Diagnosis::OtherByteToBlock,
     LogLevel::Warning},
    {"block refused twice", SetState::Sending, SetState::Failed, Diagnosis::BlockRefusedTwice,
     LogLevel::Error},
    {"payload too long", SetState::Sending, SetState::Failed, Diagnosis::PayloadTooLong,
     LogLevel::Error},
    {"payload not printable", SetState::Sending, SetState::Failed, Diagnosis::PayloadNotPrintable,
     LogLevel::Error},
};

class SetLogLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SetLogLevelTest, SaysWhatHappened) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(SetLogLevel(c.before, c.after, c.diagnosis), c.level);
}

INSTANTIATE_TEST_SUITE_P(Sets, SetLogLevelTest, ::testing::ValuesIn(kLevels), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "no answer"
        // becomes "no_answer". Names must also stay distinct after the change.
        if (ch == ' ') ch = '_';
    }
    return name;
});

TEST(SetLogLevel, EveryStateHasItsRow) {
    // The states by their wire names: one added to the enum without a row
    // here fails.
    for (const char* name :
         {"pending", "sending", "applied", "failed", "superseded", "cancelled"}) {
        const auto state = wire::ParseSetState(name);
        ASSERT_TRUE(state) << name;
        // A row counts for a state when it is the state after the change; standing in the first
        // column is not enough.
        EXPECT_TRUE(std::any_of(std::begin(kLevels), std::end(kLevels), [&](const LevelCase& c) {
            return c.after == *state;
        })) << name;
    }
    // An unknown word must give nothing, otherwise the checks in the loop would prove little.
    EXPECT_FALSE(wire::ParseSetState("abandoned"));
}

// The words of the lines, built where they are said.
TEST(SetLogLines, AnExchangeSaysWhereTheSetGotAndARefreshSaysItIsOne) {
    const struct {
        Origin origin;
        SetState state;
        const char* line;
    } cases[] = {
        {Origin::Api, SetState::Applied, "afficheur route : jeu 6 affiché (acquitté, 120 ms)"},
        {Origin::Mqtt, SetState::Failed, "afficheur route : jeu 6 en échec (acquitté, 120 ms)"},
        {Origin::Refresh, SetState::Applied,
         "afficheur route : renvoi des prix affichés, jeu 6 affiché (acquitté, 120 ms)"},
    };
    for (const auto& c : cases) {
        // Only the fields set here vary. The outcome words and the duration are passed in below as
        // they are, which is why a failed set can stand beside "acquitté" in the expected line.
        PriceSet set;
        set.id = 6;
        set.origin = c.origin;
        set.state = c.state;
        EXPECT_EQ(ExchangeLine("route", set, "acquitté", 120), c.line);
    }
}

// French changes both the noun and the participle from two on: "1 jeu ... ignoré", "2 jeux ...
// ignorés".
TEST(SetLogLines, IgnoredSetsAreCountedInWords) {
    const struct {
        std::size_t count;
        const char* words;
    } cases[] = {
        {1, "1 jeu en attente ignoré"},
        {2, "2 jeux en attente ignorés"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(station::IgnoredSetsLine("caisse", c.count),
                  std::string("afficheur « caisse » absent de la configuration : ") + c.words);
    }
}

// The lines a station writes, with their levels.
class LogLines {
public:
    // The sink keeps a pointer to this object, so the object must exist before the station starts,
    // or early lines are missed, and must outlive the threads that log.
    LogLines() {
        SetLogSink([this](LogLevel level, const std::string& text) {
            std::lock_guard l(m_);
            lines_.emplace_back(level, text);
        });
    }
    // Takes the sink away before the mutex and the list are destroyed, so that a later line does
    // not reach them.
    ~LogLines() { SetLogSink({}); }
    // The level of the first line that holds `words`, once written.
    std::optional<LogLevel> LevelOf(const std::string& words) {
        // Stays empty when the words do not appear within 10 s, and the comparison with a level
        // then fails.
        std::optional<LogLevel> found;
        testing::WaitFor(
            [&] {
                // The lock is taken anew for each look, not for the whole wait, because the sink
                // needs it to add the awaited line.
                std::lock_guard l(m_);
                for (const auto& [level, text] : lines_) {
                    if (text.find(words) != std::string::npos) {
                        // The first match wins, so the words asked for must tell one line from
                        // another: both failures of the same set contain "en échec", and only the
                        // reason after it separates them.
                        found = level;
                        return true;
                    }
                }
                return false;
            },
            10s);
        return found;
    }

private:
    std::mutex m_;
    std::vector<std::pair<LogLevel, std::string>> lines_;
};

TEST(StationLog, AFailedExchangeIsAWarningARefusalAndASetGivenUpAreErrors) {
    testing::TempDir dir;
    auto journal = Journal::Open((dir.Path() / kJournalFile).string(), Journal::Mode::Write);
    ASSERT_TRUE(journal) << platform::Said(journal.error());
    station::ManualClock clock(FromUnixMs(1'798'088'400'000));
    // The display's answers, one per exchange; acknowledged once they run out.
    std::mutex m;
    // The first exchange takes PortNotFound and the retry takes BlockRefusedTwice; the second set
    // then finds the queue empty and is acknowledged.
    std::deque<Diagnosis> answers{Diagnosis::PortNotFound, Diagnosis::BlockRefusedTwice};
    station::StationDisplay display{"route", "com1", PortPath{}, station::PricePattern(),
                                    station::kDefaultPricePattern};
    // The station's worker calls this in place of a serial exchange. It refers to the queue and
    // mutex above, which are declared before the station and so outlive it.
    display.line = [&](LinkState& link) {
        std::lock_guard l(m);
        link.diagnosis = answers.empty() ? Diagnosis::Acknowledged : answers.front();
        if (!answers.empty()) answers.pop_front();
        link.result = link.diagnosis == Diagnosis::Acknowledged   ? SendResult::Acknowledged
                      : link.diagnosis == Diagnosis::PortNotFound ? SendResult::PortUnavailable
                                                                  : SendResult::NotAcknowledged;
    };
    // Declared before the station, hence destroyed after it.
    LogLines log;
    std::vector<station::StationDisplay> displays;
    displays.push_back(std::move(display));
    // The refresh period of zero means no refresh, so none can use up a prepared answer.
    station::Station station(std::move(displays), **journal, clock, Millis(0));
    station.Start();
    const PriceTexts prices{"1,899", "", "", "1,659", "", ""};
    const auto first = station.Submit({"route", NameGiven(prices), {}, false, Origin::Api, ""});
    ASSERT_TRUE(first);
    const std::string name = "jeu " + std::to_string(first->id);
    // This wait also orders the test: the 2 s of the retry count from the recorded failure, so the
    // clock may move only once the line is there.
    EXPECT_EQ(log.LevelOf(name + " en échec (port introuvable"), LogLevel::Warning);
    clock.Advance(2s);  // the first retry
    EXPECT_EQ(log.LevelOf(name + " en échec (l'afficheur a refusé le bloc deux fois"),
              LogLevel::Error);

    // The first set is now waiting for its next retry and the clock stands still, so the new set
    // is the one that goes. The first is given up after failing, which makes its line an Error.
    const auto second = station.Submit({"route", NameGiven(prices), {}, false, Origin::Api, ""});
    ASSERT_TRUE(second);
    EXPECT_EQ(log.LevelOf(name + " remplacé sans avoir été affiché"), LogLevel::Error);
    EXPECT_EQ(log.LevelOf("jeu " + std::to_string(second->id) + " affiché"), LogLevel::Info);
    station.Stop();
}

}  // namespace
}  // namespace totem::journal
