// The schedule and the retry plan, from tables, with the time given.
#include "agent/schedule.h"

#include <gtest/gtest.h>

namespace totem::agent {
namespace {

constexpr UtcMs kNow = 1'800'000'000'000;

PriceSet Set(std::int64_t id, UtcMs created, std::optional<UtcMs> at = std::nullopt,
             SetState state = SetState::Pending, std::optional<UtcMs> retryAt = std::nullopt) {
    PriceSet s;
    s.id = id;
    s.createdAt = created;
    s.at = at;
    s.state = state;
    s.retryAt = retryAt;
    return s;
}

struct Case {
    const char* name;
    std::vector<PriceSet> open;
    RefreshPlan refresh;
    std::optional<std::int64_t> send;
    std::vector<std::int64_t> supersede;
    bool refreshNow;
    std::optional<UtcMs> wakeAt;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DecideTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecideTest, Decides) {
    const Case& c = GetParam();
    const Decision d = Decide(c.open, c.refresh, kNow);
    EXPECT_EQ(d.send, c.send);
    EXPECT_EQ(d.supersede, c.supersede);
    EXPECT_EQ(d.refresh, c.refreshNow);
    EXPECT_EQ(d.wakeAt, c.wakeAt);
}

const std::int64_t kQuarter = 15 * 60'000;

INSTANTIATE_TEST_SUITE_P(
    Schedule, DecideTest,
    ::testing::Values(
        Case{"nothing_to_do_sleeps_for_ever", {}, {}, {}, {}, false, {}},
        Case{"a_set_for_now_goes_at_once", {Set(1, kNow - 5)}, {}, 1, {}, false, {}},
        Case{"a_future_set_waits_for_its_time",
             {Set(1, kNow - 5, kNow + 60'000)},
             {},
             {},
             {},
             false,
             kNow + 60'000},
        Case{"the_newest_due_set_wins_the_older_are_superseded",
             {Set(1, kNow - 300), Set(2, kNow - 200, kNow - 100), Set(3, kNow - 250)},
             {},
             2,
             {1, 3},
             false,
             {}},
        Case{"a_time_in_the_past_counts_from_when_the_set_was_made",
             {Set(1, kNow - 100), Set(2, kNow - 50, kNow - 10'000)},
             {},
             2,
             {1},
             false,
             {}},
        Case{"a_future_set_supersedes_nothing_before_its_time",
             {Set(1, kNow - 100, kNow + 10), Set(2, kNow - 50)},
             {},
             2,
             {},
             false,
             kNow + 10},
        Case{"same_time_the_later_set_wins",
             {Set(4, kNow - 100, kNow - 10), Set(5, kNow - 100, kNow - 10)},
             {},
             5,
             {4},
             false,
             {}},
        Case{"a_failed_set_waits_for_its_retry",
             {Set(1, kNow - 100, {}, SetState::Failed, kNow + 2'000)},
             {},
             {},
             {},
             false,
             kNow + 2'000},
        Case{"a_failed_set_goes_again_at_its_retry_time",
             {Set(1, kNow - 100, {}, SetState::Failed, kNow)},
             {},
             1,
             {},
             false,
             {}},
        Case{"a_new_set_supersedes_a_failed_one",
             {Set(1, kNow - 100, {}, SetState::Failed, kNow + 2'000), Set(2, kNow - 1)},
             {},
             2,
             {1},
             false,
             {}},
        Case{"refresh_when_its_period_is_up", {}, {kQuarter, kNow - kQuarter}, {}, {}, true, {}},
        Case{"refresh_waits_for_its_period",
             {},
             {kQuarter, kNow - 1'000},
             {},
             {},
             false,
             kNow - 1'000 + kQuarter},
        Case{"no_refresh_before_anything_was_shown", {}, {kQuarter, {}}, {}, {}, false, {}},
        Case{"no_refresh_when_off", {}, {0, kNow - kQuarter * 4}, {}, {}, false, {}},
        Case{"a_due_set_goes_before_a_refresh",
             {Set(1, kNow - 1)},
             {kQuarter, kNow - kQuarter},
             1,
             {},
             false,
             {}},
        Case{"refresh_goes_on_while_a_later_set_waits",
             {Set(1, kNow, kNow + kQuarter)},
             {kQuarter, kNow - kQuarter},
             {},
             {},
             true,
             kNow + kQuarter},
        Case{"the_earliest_of_the_wakes",
             {Set(1, kNow, kNow + kQuarter)},
             {kQuarter, kNow - kQuarter + 5},
             {},
             {},
             false,
             kNow + 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryDelay, TwoFiveFifteenSixtyThenEveryFiveMinutes) {
    const std::vector<std::pair<int, std::int64_t>> plan{{1, 2'000},   {2, 5'000},   {3, 15'000},
                                                         {4, 60'000},  {5, 300'000}, {6, 300'000},
                                                         {50, 300'000}};
    for (const auto& [failures, ms] : plan) EXPECT_EQ(RetryDelayMs(failures), ms) << failures;
}

}  // namespace
}  // namespace totem::agent
