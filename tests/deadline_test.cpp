// The reply window stays right when the 32-bit millisecond clock wraps.
#include <gtest/gtest.h>

#include "link/ms_clock.h"

namespace totem {
namespace {

TEST(Deadline, CountsAcrossTheWrapOfTheClock) {
    // The last two starts wrap within the window: 0xFFFFFFFF - 100 plus 300 lands on 199, and
    // 0xFFFFFFFF plus 300 on 299.
    const struct {
        std::uint32_t start;
    } starts[] = {{0}, {1000}, {0xFFFFFFFFu - 100}, {0xFFFFFFFFu}};
    for (const auto& s : starts) {
        const Deadline d(s.start, 300);
        EXPECT_FALSE(d.Expired(s.start)) << s.start;
        EXPECT_EQ(d.TimeLeft(s.start), 300u);
        // The window is half open: at 299 ms one is left, at exactly 300 it has expired.
        EXPECT_FALSE(d.Expired(s.start + 299)) << s.start;
        EXPECT_EQ(d.TimeLeft(s.start + 299), 1u);
        EXPECT_TRUE(d.Expired(s.start + 300)) << s.start;
        EXPECT_EQ(d.TimeLeft(s.start + 300), 0u);
        EXPECT_TRUE(d.Expired(s.start + 5000)) << s.start;
    }
}

}  // namespace
}  // namespace totem
