// Topic names and the reconnection plan: pure functions from tables.
#include "wire/topics.h"

#include <gtest/gtest.h>

#include <vector>

#include "fleet/backoff.h"

namespace totem::fleet {
namespace {

using namespace wire;

// Checks that topics built for a station and its displays read back through ParseTopic as the same
// kind, station and display, and that near misses are refused. The reconnection wait is tested in
// its two steps: ReconnectDelay turns an attempt number into whole seconds, and SpreadDelay
// spreads such a wait by a unit the caller passes in, so no random source is needed here.
TEST(Topics, BuildAndParseBack) {
    EXPECT_EQ(StatusTopic("st-0001"), "totem/v1/st-0001/status");
    EXPECT_EQ(DesiredTopic("st-0001", "totem"), "totem/v1/st-0001/totem/desired");
    EXPECT_EQ(ReportedTopic("st-0001", "totem"), "totem/v1/st-0001/totem/reported");
    EXPECT_EQ(StationDesiredFilter("st-0001"), "totem/v1/st-0001/+/desired");

    const auto d = ParseTopic(DesiredTopic("st-0001", "nord"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->kind, TopicKind::Desired);
    EXPECT_EQ(d->station, "st-0001");
    EXPECT_EQ(d->display, "nord");
    const auto s = ParseTopic(StatusTopic("st-0001"));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->kind, TopicKind::Status);
    EXPECT_EQ(s->station, "st-0001");
}

TEST(Topics, RefusesWhatIsNotOurs) {
    // Each text breaks one rule: another version, no kind, an unknown last word, a level too many,
    // an empty station, a wildcard in a name's place, another root.
    for (const char* t : {"totem/v2/st/status", "totem/v1/st", "totem/v1/st/totem/other",
                          "totem/v1/st/a/b/desired", "totem/v1//totem/desired",
                          "totem/v1/st/+/desired", "totem/v1/#/status", "other/v1/st/status"})
        EXPECT_FALSE(ParseTopic(t).has_value()) << t;
}

TEST(Backoff, DoublesFromOneSecondToAMinute) {
    // Attempts count from 0: attempt 5 waits 32 s, and the next doubling, 64, is held to 60.
    const int expected[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (unsigned i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(ReconnectDelay(i).count(), expected[i]) << i;
    // A station offline for long reaches numbers where doubling would overflow; the cap must still
    // hold.
    EXPECT_EQ(ReconnectDelay(1000).count(), 60);
}

TEST(Backoff, IsSpreadOverHalfToOneAndAHalfTimesTheWait) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Case {
        seconds delay;
        double unit;
        milliseconds wait;
    };
    // The wait is the delay times 0.5 plus the unit: 60 s at 0.25 gives 45000 ms. Units outside
    // the range are pulled in: 1.0 stops just short of 90000 ms, and -1.0 counts as 0.
    const Case cases[] = {
        {seconds(1), 0.0, milliseconds(500)},    {seconds(1), 0.5, milliseconds(1000)},
        {seconds(1), 0.999, milliseconds(1499)}, {seconds(60), 0.25, milliseconds(45000)},
        {seconds(60), 1.0, milliseconds(89999)}, {seconds(4), -1.0, milliseconds(2000)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpreadDelay(c.delay, c.unit), c.wait) << c.delay.count() << " " << c.unit;
}

}  // namespace
}  // namespace totem::fleet
