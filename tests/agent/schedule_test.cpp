// The schedule and the retry plan, from tables, with both clocks given.
#include "station/schedule.h"

#include <gtest/gtest.h>

namespace totem::station {
namespace {

using namespace std::chrono_literals;

// Fixed wall time that the rows are offset from. Decide receives both clocks as arguments, so
// results do not depend on when the test runs.
const platform::Instant kNow = platform::FromUnixMs(1'800'000'000'000);
// Far from the zero value on purpose: a last refresh of {} means nothing was shown yet. Taken as a
// real time, zero plus 15 minutes would be long past at 100 h and a refresh would wrongly start.
const platform::SteadyTime kSteady = platform::SteadyTime(100h);

// Builds an open set, by default pending, unscheduled and without a retry. Note the two clocks:
// created and at are wall times, retryDue is a steady time.
OpenSet Set(std::int64_t id, platform::Instant created,
            std::optional<platform::Instant> at = std::nullopt,
            wire::SetState state = wire::SetState::Pending,
            std::optional<platform::SteadyTime> retryDue = std::nullopt) {
    OpenSet o;
    o.set.id = id;
    o.set.createdAt = created;
    o.set.at = at;
    o.set.state = state;
    o.retryDue = retryDue;
    return o;
}

struct Case {
    const char* name;
    // Order carries no meaning: one row lists sets 3, 1, 2 and still expects 2 to win.
    std::vector<OpenSet> open;
    // The period, then the steady time it counts from. With 15 minutes and kSteady - 1s, the next
    // refresh falls at kSteady + 14 min 59 s.
    RefreshPlan refresh;
    std::optional<std::int64_t> send;
    // Compared as a vector, so order counts: ids are expected ascending, {1, 3}, even where the
    // open list gives 3 first.
    std::vector<std::int64_t> supersede;
    // False when a set is sent, even if the period is up. A set still waiting for its time does
    // not hold a refresh back.
    bool refreshNow;
    // Scheduled sets wake on the wall clock, retries and refreshes on the steady one, which a
    // clock change does not move. Either side stays {} when nothing waits on it.
    journal::WakeAt wake;
};

// Lets GoogleTest name the failing row instead of printing raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DecideTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecideTest, Decides) {
    const Case& c = GetParam();
    const Decision d = Decide(c.open, c.refresh, kNow, kSteady);
    EXPECT_EQ(d.send, c.send);
    EXPECT_EQ(d.supersede, c.supersede);
    EXPECT_EQ(d.refresh, c.refreshNow);
    EXPECT_EQ(d.wake.wall, c.wake.wall);
    EXPECT_EQ(d.wake.steady, c.wake.steady);
}

constexpr platform::Millis kQuarter = 15min;
const platform::SteadyTime kNever{};

// A set takes effect at the later of its creation and its scheduled time. Set 2, made 50 ms ago
// for 10 s ago, counts from 50 ms ago and beats set 1 from 100 ms ago; by its scheduled time alone
// it would lose. On a tie the higher id wins. Ids also tell which set was made later when the
// clock has moved: set 1 stamped an hour ahead still loses to set 2 stamped now. Due times are
// inclusive, so a retry or refresh falling exactly at kSteady goes now.
INSTANTIATE_TEST_SUITE_P(
    Schedule, DecideTest,
    ::testing::Values(
        Case{"nothing_to_do_sleeps_for_ever", {}, {}, {}, {}, false, {}},
        Case{"a_set_for_now_goes_at_once", {Set(1, kNow - 5ms)}, {}, 1, {}, false, {}},
        Case{"a_future_set_waits_for_its_time",
             {Set(1, kNow - 5ms, kNow + 1min)},
             {},
             {},
             {},
             false,
             {kNow + 1min, {}}},
        Case{"the_newest_due_set_wins_the_older_are_superseded",
             {Set(3, kNow - 250ms), Set(1, kNow - 300ms), Set(2, kNow - 200ms, kNow - 100ms)},
             {},
             2,
             {1, 3},
             false,
             {}},
        Case{"a_time_in_the_past_counts_from_when_the_set_was_made",
             {Set(1, kNow - 100ms), Set(2, kNow - 50ms, kNow - 10s)},
             {},
             2,
             {1},
             false,
             {}},
        Case{"a_future_set_supersedes_nothing_before_its_time",
             {Set(1, kNow - 100ms, kNow + 10ms), Set(2, kNow - 50ms)},
             {},
             2,
             {},
             false,
             {kNow + 10ms, {}}},
        Case{"same_time_the_later_set_wins",
             {Set(4, kNow - 100ms, kNow - 10ms), Set(5, kNow - 100ms, kNow - 10ms)},
             {},
             5,
             {4},
             false,
             {}},
        // The clock was set back an hour between the two: the older set was
        // made "later" and is not made to wait for that hour, nor to win.
        Case{"an_older_set_made_before_the_clock_went_back_loses_to_a_newer_one",
             {Set(1, kNow + 1h), Set(2, kNow)},
             {},
             2,
             {1},
             false,
             {}},
        Case{"an_older_set_made_before_the_clock_went_back_is_not_future",
             {Set(1, kNow + 1h, {}, wire::SetState::Failed, kSteady)},
             {},
             1,
             {},
             false,
             {}},
        // Set forward: the newer one looks an hour "younger"; it still wins.
        Case{"a_newer_set_made_after_the_clock_went_forward_wins",
             {Set(1, kNow - 1h - 5s), Set(2, kNow)},
             {},
             2,
             {1},
             false,
             {}},
        // A set for 06:00 still follows a correction made at 05:00.
        Case{"an_older_set_scheduled_after_a_newer_one_took_effect_comes_after_it",
             {Set(1, kNow - 2h, kNow - 1min), Set(2, kNow - 30min)},
             {},
             1,
             {2},
             false,
             {}},
        Case{"an_older_set_scheduled_before_a_newer_one_is_superseded",
             {Set(1, kNow - 2h, kNow - 40min), Set(2, kNow - 30min)},
             {},
             2,
             {1},
             false,
             {}},
        Case{"a_failed_set_waits_for_its_retry_on_the_steady_clock",
             {Set(1, kNow - 100ms, {}, wire::SetState::Failed, kSteady + 2s)},
             {},
             {},
             {},
             false,
             {{}, kSteady + 2s}},
        Case{"a_failed_set_goes_again_at_its_retry_time",
             {Set(1, kNow - 100ms, {}, wire::SetState::Failed, kSteady)},
             {},
             1,
             {},
             false,
             {}},
        Case{"a_new_set_supersedes_a_failed_one",
             {Set(1, kNow - 100ms, {}, wire::SetState::Failed, kSteady + 2s), Set(2, kNow - 1ms)},
             {},
             2,
             {1},
             false,
             {}},
        Case{"refresh_when_its_period_is_up", {}, {kQuarter, kSteady - kQuarter}, {}, {}, true, {}},
        Case{"refresh_waits_for_its_period_on_the_steady_clock",
             {},
             {kQuarter, kSteady - 1s},
             {},
             {},
             false,
             {{}, kSteady - 1s + kQuarter}},
        Case{"no_refresh_before_anything_was_shown", {}, {kQuarter, {}}, {}, {}, false, {}},
        Case{"no_refresh_when_off", {}, {platform::Millis(0), kNever}, {}, {}, false, {}},
        Case{"a_due_set_goes_before_a_refresh",
             {Set(1, kNow - 1ms)},
             {kQuarter, kSteady - kQuarter},
             1,
             {},
             false,
             {}},
        Case{"refresh_goes_on_while_a_later_set_waits",
             {Set(1, kNow, kNow + kQuarter)},
             {kQuarter, kSteady - kQuarter},
             {},
             {},
             true,
             {kNow + kQuarter, {}}},
        Case{"both_wakes_when_a_later_set_and_a_refresh_wait",
             {Set(1, kNow, kNow + kQuarter)},
             {kQuarter, kSteady - kQuarter + 5ms},
             {},
             {},
             false,
             {kNow + kQuarter, kSteady + 5ms}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryDelay, TwoFiveFifteenSixtyThenEveryFiveMinutes) {
    // The count includes the failure just seen, so it starts at 1. Four failures in a row cost 2 +
    // 5 + 15 + 60 = 82 s of waiting; from the fifth on the delay stays at 5 minutes, and 50 checks
    // that it neither grows nor runs off the end of the plan.
    const std::vector<std::pair<int, platform::Millis>> plan{
        {1, 2s}, {2, 5s}, {3, 15s}, {4, 60s}, {5, 5min}, {6, 5min}, {50, 5min}};
    // The failure count is streamed because the delay alone would not tell which step is wrong:
    // several share 5 minutes.
    for (const auto& [failures, delay] : plan) EXPECT_EQ(RetryDelay(failures), delay) << failures;
}

}  // namespace
}  // namespace totem::station
