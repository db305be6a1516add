// A station's times: written with its own offset, read back by head office,
// shown in the station's time or in UTC.
#include "fleet/station_time.h"

#include <gtest/gtest.h>

namespace totem::fleet {
namespace {

using namespace wire;

constexpr platform::Instant kT0{
    std::chrono::milliseconds(1'797'912'000'120)};  // 2026-12-22T04:00:00.120Z

TEST(StationTime, WrittenReadAndShown) {
    struct Case {
        int offset;
        const char* text;
        const char* local;
        const char* clock;
    };
    const Case cases[] = {
        {0, "2026-12-22T04:00:00.120Z", "22/12/2026 04:00:00", "04:00:00"},
        {60, "2026-12-22T05:00:00.120+01:00", "22/12/2026 05:00:00", "05:00:00"},
        {-240, "2026-12-22T00:00:00.120-04:00", "22/12/2026 00:00:00", "00:00:00"},
        {-300, "2026-12-21T23:00:00.120-05:00", "21/12/2026 23:00:00", "23:00:00"},
        {330, "2026-12-22T09:30:00.120+05:30", "22/12/2026 09:30:00", "09:30:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStationTime({kT0, c.offset}), c.text);
        const auto back = ParseStationTime(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(back->at, kT0) << c.text;
        EXPECT_EQ(back->offsetMinutes, c.offset) << c.text;
        EXPECT_EQ(DateTimeWords(*back, false), c.local) << c.text;
        EXPECT_EQ(ClockWords(*back, false), c.clock) << c.text;
        EXPECT_EQ(DateTimeWords(*back, true), "22/12/2026 04:00:00 UTC") << c.text;
    }
    EXPECT_FALSE(ParseStationTime("22/12/2026 04:00"));
    EXPECT_FALSE(ParseStationTime(""));
}

TEST(StationTime, TheMachinesZoneGivesTheOffset) {
    // A POSIX rule, so that no time zone database is needed.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    EXPECT_EQ(LocalOffsetMinutes(kT0), 60);                            // winter
    EXPECT_EQ(LocalOffsetMinutes(kT0 - std::chrono::days(180)), 120);  // summer
    EXPECT_EQ(FormatLocalTime(kT0), "2026-12-22T05:00:00.120+01:00");
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace totem::fleet
