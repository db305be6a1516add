// Topic names, times and the reconnection plan: pure functions from tables.
#include "fleet/topics.h"

#include <gtest/gtest.h>

#include <vector>

#include "fleet/backoff.h"
#include "fleet/utc_time.h"

namespace totem::fleet {
namespace {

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
    for (const char* t : {"totem/v2/st/status", "totem/v1/st", "totem/v1/st/totem/other",
                          "totem/v1/st/a/b/desired", "totem/v1//totem/desired",
                          "totem/v1/st/+/desired", "totem/v1/#/status", "other/v1/st/status"})
        EXPECT_FALSE(ParseTopic(t).has_value()) << t;
}

TEST(Topics, NamesCarryNoSeparatorOrWildcard) {
    for (const char* ok : {"st-0001", "Nord_2", "a.b"}) EXPECT_TRUE(ValidName(ok)) << ok;
    for (const std::string& bad :
         std::vector<std::string>{"", "a/b", "a+", "#", "é", "a b", std::string(65, 'a')})
        EXPECT_FALSE(ValidName(bad)) << bad;
}

TEST(UtcTime, ParsesOffsetsAndFractions) {
    struct Case {
        const char* text;
        const char* utc;  // nullptr: refused
    };
    const Case cases[] = {
        {"2026-12-24T06:00:00+01:00", "2026-12-24T05:00:00.000Z"},
        {"2026-12-24T00:30:00+01:00", "2026-12-23T23:30:00.000Z"},
        {"2026-12-31T23:00:00-02:00", "2027-01-01T01:00:00.000Z"},
        {"2026-12-24T05:00:00.25Z", "2026-12-24T05:00:00.250Z"},
        {"2026-12-24T05:00:00.123456z", "2026-12-24T05:00:00.123Z"},
        {"2028-02-29T12:00:00Z", "2028-02-29T12:00:00.000Z"},
        {"2026-02-29T12:00:00Z", nullptr},
        {"2026-12-24T24:00:00Z", nullptr},
        {"2026-12-24T05:00:00", nullptr},
        {"2026-12-24 05:00:00Z", nullptr},
        {"2026-12-24T05:00:00.Z", nullptr},
        {"2026-12-24T05:00:00+0100", nullptr},
        {"2026-12-24T05:00:00Z ", nullptr},
    };
    for (const auto& c : cases) {
        const auto t = ParseRfc3339(c.text);
        if (c.utc == nullptr) {
            EXPECT_FALSE(t.has_value()) << c.text;
        } else {
            ASSERT_TRUE(t.has_value()) << c.text;
            EXPECT_EQ(FormatUtc(*t), c.utc) << c.text;
        }
    }
}

TEST(Backoff, DoublesFromOneSecondToAMinute) {
    const int expected[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (unsigned i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(ReconnectDelay(i).count(), expected[i]) << i;
    EXPECT_EQ(ReconnectDelay(1000).count(), 60);
}

}  // namespace
}  // namespace totem::fleet
