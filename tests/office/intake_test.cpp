// What head office takes from one station, whatever it sends: its displays,
// its reports a minute, its audit rows an hour; and its journal's head,
// marked and alerted when the journal goes back, changes or changes key.
#include "office/intake.h"

#include <gtest/gtest.h>

#include "office/fleet_state.h"

namespace totem::office {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = StationIntake::Clock;

const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z
const Clock::time_point kStart{};

FleetFact Report(const std::string& station, const std::string& display,
                 const std::string& version) {
    FleetFact f;
    f.kind = FleetFact::Report;
    f.station = station;
    f.display = display;
    f.at = kNow;
    f.report = DisplayReport{};
    f.report->display = display;
    f.report->said.version = version;
    return f;
}

TEST(StationIntake, TakesNoMoreDisplaysThanItsLimit) {
    StationIntake intake({.maxDisplays = 2, .reportsPerMinute = 1000, .auditRowsPerHour = 10});
    intake.Seed("st-1", {"totem"});
    EXPECT_TRUE(intake.Admit(Report("st-1", "totem", "v1"), kStart));
    EXPECT_TRUE(intake.Admit(Report("st-1", "caisse", "v1"), kStart));
    for (int i = 0; i < 5000; ++i)
        EXPECT_FALSE(intake.Admit(Report("st-1", "d" + std::to_string(i), "v1"), kStart));
    EXPECT_EQ(intake.TakeRefusals().size(), 1u);  // one line, not 5,000
    EXPECT_TRUE(intake.Admit(Report("st-1", "caisse", "v2"), kStart));
    EXPECT_TRUE(intake.Admit(Report("st-2", "d1", "v1"), kStart));  // each station its own
    // A display cleared leaves room for another.
    FleetFact cleared = Report("st-1", "caisse", "");
    cleared.kind = FleetFact::ReportCleared;
    cleared.report.reset();
    EXPECT_TRUE(intake.Admit(cleared, kStart));
    EXPECT_TRUE(intake.Admit(Report("st-1", "route", "v1"), kStart));
}

TEST(StationIntake, AFloodWaitsItsTurnAndOnlyTheNewestOfEachDisplayIsKept) {
    StationIntake intake({.maxDisplays = 16, .reportsPerMinute = 60, .auditRowsPerHour = 10});
    int taken = 0;
    for (int i = 0; i < 20'000; ++i)
        taken += intake.Admit(Report("st-1", i % 2 ? "totem" : "caisse", std::to_string(i)), kStart)
                     .has_value();
    EXPECT_EQ(taken, 60);  // a minute's worth at once: a push's burst passes
    EXPECT_TRUE(intake.Admit(Report("st-2", "totem", "v1"), kStart));
    EXPECT_TRUE(intake.Due(kStart).empty());
    ASSERT_TRUE(intake.NextDue());
    EXPECT_LE(*intake.NextDue() - kStart, seconds(1));
    // One a second after that; the newest of each display, each once.
    auto due = intake.Due(kStart + seconds(2));
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].display, "caisse");
    EXPECT_EQ(due[0].report->said.version, "19998");
    EXPECT_EQ(due[1].report->said.version, "19999");
    EXPECT_TRUE(intake.Due(kStart + minutes(5)).empty());
    EXPECT_FALSE(intake.NextDue());
    // Held behind the one waiting: a display's reports keep their order.
    StationIntake slow({.maxDisplays = 16, .reportsPerMinute = 1, .auditRowsPerHour = 10});
    EXPECT_TRUE(slow.Admit(Report("st-1", "totem", "v1"), kStart));
    EXPECT_FALSE(slow.Admit(Report("st-1", "totem", "v2"), kStart + seconds(1)));
    EXPECT_FALSE(slow.Admit(Report("st-1", "totem", "v3"), kStart + minutes(2)));
    due = slow.Due(kStart + minutes(2));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].report->said.version, "v3");
}

struct BudgetCase {
    const char* name;
    int rows;              // taken in the first hour
    int writtenExpected;   // of them
    std::int64_t leftOut;  // said at the next hour
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class Budget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, WritesTheHoursRowsThenCountsTheRest) {
    const BudgetCase& c = GetParam();
    AuditBudget budget(3);
    int written = 0, limits = 0;
    for (int i = 0; i < c.rows; ++i) {
        const AuditTurn t = budget.Take("st-1", kNow + std::chrono::milliseconds(i));
        written += t.write;
        limits += t.limitReached;
        EXPECT_EQ(t.leftOut, 0);
    }
    EXPECT_EQ(written, c.writtenExpected);
    EXPECT_EQ(limits, c.rows >= 3 ? 1 : 0);
    EXPECT_TRUE(budget.Take("st-2", kNow).write);  // another station's hour is its own
    const AuditTurn next = budget.Take("st-1", kNow + hours(1));
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.leftOut, c.leftOut);
    if (c.leftOut > 0) {
        EXPECT_EQ(next.leftOutHour, kNow);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Budget,
                         ::testing::Values(BudgetCase{"under", 2, 2, 0},
                                           BudgetCase{"exactly", 3, 3, 0},
                                           BudgetCase{"flood", 20'000, 3, 19'997}),
                         [](const auto& info) { return std::string(info.param.name); });

// A report of `station`'s display with its journal's head.
FleetFact Headed(const std::string& station, std::int64_t place, char hash, std::string key,
                 Instant at) {
    FleetFact f = Report(station, "totem", "v1");
    f.at = at;
    f.journal = wire::JournalReported{std::string(64, hash), place, std::move(key), true};
    return f;
}

TEST(JournalHeads, AJournalThatGoesBackIsMarkedKeptAndAlerted) {
    FleetState fleet(BoardSettings{}, AlertSettings{});
    fleet.Take({Headed("st-1", 20, 'a', "k1", kNow)});
    EXPECT_TRUE(fleet.CheckAlerts(kNow).Empty());
    // Said again by another display: nothing new to keep.
    auto again = Headed("st-1", 20, 'a', "k1", kNow);
    again.display = "caisse";
    auto changed = fleet.Take({again});
    EXPECT_EQ(std::count_if(changed.begin(), changed.end(),
                            [](const FleetFact& f) { return f.kind == FleetFact::Head; }),
              0);
    // The journal replaced: place 20 → 5.
    changed = fleet.Take({Headed("st-1", 5, 'b', "k1", kNow + minutes(1))});
    const auto head = std::find_if(changed.begin(), changed.end(),
                                   [](const FleetFact& f) { return f.kind == FleetFact::Head; });
    ASSERT_NE(head, changed.end());
    EXPECT_EQ(head->head, fleet::HeadVerdict::Replaced);
    EXPECT_TRUE(head->newAlarm);
    const auto line = fleet.Line("st-1", kNow + minutes(1));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->journal, fleet::HeadVerdict::Replaced);
    auto alerts = fleet.CheckAlerts(kNow + minutes(1));
    ASSERT_EQ(alerts.fired.size(), 1u);
    EXPECT_STREQ(AlertName(alerts.fired[0].kind), "JournalRemplace");
    EXPECT_EQ(alerts.fired[0].summary, "st-1 : « journal remplacé »");
    // It goes on from there, and stays marked: nothing the station says
    // afterwards takes it back.
    changed = fleet.Take({Headed("st-1", 6, 'c', "k1", kNow + minutes(2))});
    EXPECT_EQ(fleet.Line("st-1", kNow + minutes(2))->journal, fleet::HeadVerdict::Replaced);
    EXPECT_TRUE(fleet.CheckAlerts(kNow + minutes(2)).Empty());
    // Another key, another alarm.
    changed = fleet.Take({Headed("st-1", 7, 'd', "k2", kNow + minutes(3))});
    alerts = fleet.CheckAlerts(kNow + minutes(3));
    ASSERT_EQ(alerts.fired.size(), 1u);
    EXPECT_STREQ(AlertName(alerts.fired[0].kind), "CleChangee");
    // Accepted by an admin who saw the first alarm only: the second stays.
    fleet.AcceptJournal("st-1", kNow + minutes(1));
    EXPECT_EQ(fleet.Line("st-1", kNow + minutes(3))->journal, fleet::HeadVerdict::KeyChanged);
    fleet.AcceptJournal("st-1", kNow + minutes(3));
    EXPECT_FALSE(fleet.Line("st-1", kNow + minutes(3))->journal);
    alerts = fleet.CheckAlerts(kNow + minutes(3));
    ASSERT_EQ(alerts.resolved.size(), 1u);
    EXPECT_STREQ(AlertName(alerts.resolved[0].kind), "CleChangee");
}

}  // namespace
}  // namespace totem::office
