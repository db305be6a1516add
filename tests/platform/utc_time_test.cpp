// RFC 3339 times in, UTC out.
#include "platform/utc_time.h"

#include <gtest/gtest.h>

namespace totem::platform {
namespace {

using namespace std::chrono_literals;

// 2026-12-24T05:00:00Z
const Instant kChristmasEve5 = FromUnixMs(1'798'088'400'000);

TEST(Rfc3339, ReadsTheSameInstantWhateverTheOffset) {
    // The offset is taken away to reach UTC: 06:00 at +01:00 is 05:00Z, and 23:30 on the 23rd at
    // -05:30 is 05:00Z on the 24th. A fraction is read by place, so .25 is 250 ms, and digits past
    // the third are cut: .123456 gives 123 ms.
    const std::vector<std::pair<const char*, Instant>> same{
        {"2026-12-24T06:00:00+01:00", kChristmasEve5},
        {"2026-12-24T05:00:00Z", kChristmasEve5},
        {"2026-12-24t05:00:00z", kChristmasEve5},
        {"2026-12-24 05:00:00Z", kChristmasEve5},
        {"2026-12-23T23:30:00-05:30", kChristmasEve5},
        {"2026-12-24T05:00:00.25Z", kChristmasEve5 + 250ms},
        {"2026-12-24T05:00:00.123456+00:00", kChristmasEve5 + 123ms},
        {"2024-02-29T00:00:00Z", FromUnixMs(1'709'164'800'000)},
        {"1970-01-01T00:00:00Z", FromUnixMs(0)},
    };
    for (const auto& [text, t] : same) EXPECT_EQ(ParseRfc3339(text), t) << text;
}

TEST(Rfc3339, RefusesWhatIsNotAFullTimeWithAnOffset) {
    // Days are checked against the month and the year: 2100 divides by 100 but not by 400, so it
    // has no 29 February. The offset needs its colon, a decimal point needs a digit after it,
    // nothing may follow the offset, and a full-width digit is not a digit.
    for (const char* text :
         {"", "2026-12-24T06:00:00", "2026-12-24", "2026-12-24T06:00+01:00",
          "2026-12-24T06:00:00+0100", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z",
          "2026-04-31T00:00:00Z", "2026-12-24T24:00:00Z", "2026-12-24T06:60:00Z",
          "2026-12-24T06:00:00.Z", "2026-12-24T06:00:00Z ", "2026-12-24T06:00:00+24:00",
          "26-12-24T06:00:00Z", "2026-12-24T06:00:00+01:00x", "２026-12-24T06:00:00Z",
          "2100-02-29T00:00:00Z", "2026-00-10T00:00:00Z", "2026-01-00T00:00:00Z"}) {
        EXPECT_FALSE(ParseRfc3339(text)) << text;
    }
}

TEST(Rfc3339, FormatsUtcWithMillisecondsAndReadsItBack) {
    EXPECT_EQ(FormatUtc(kChristmasEve5 + 7ms), "2026-12-24T05:00:00.007Z");
    EXPECT_EQ(FormatUtc(FromUnixMs(0)), "1970-01-01T00:00:00.000Z");
    // One millisecond before 1970 must go down to the previous second and day; cutting towards
    // zero would leave a negative millisecond field.
    EXPECT_EQ(FormatUtc(FromUnixMs(-1)), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(FormatUtc(FromUnixMs(951'782'400'000)), "2000-02-29T00:00:00.000Z");
    // These instants are whole milliseconds, so the three decimals written lose nothing on the way
    // back. The last one is the final millisecond of 2099.
    for (const Instant t : {FromUnixMs(0), kChristmasEve5, FromUnixMs(951'782'400'000),
                            FromUnixMs(4'102'444'799'999)}) {
        EXPECT_EQ(ParseRfc3339(FormatUtc(t)), t) << FormatUtc(t);
    }
}

// Every text a time is written as, from one formatter: the offset moves the
// fields, the precision cuts them (never rounds), the mark says how UTC is
// written.
TEST(TimeText, WritesTheFieldsOfTheOffsetItIsGiven) {
    using P = Precision;
    // One millisecond short of the next minute, so any rounding would show as 05:01:00.
    const Instant t = kChristmasEve5 + 59s + 999ms;  // 05:00:59.999Z
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // The fields move by the whole offset while its text keeps only whole minutes. With 561 s,
    // which is 9 min 21 s, 05:00:59 becomes 05:10:20 but the text says +00:09; with 30 s it
    // becomes 05:01:29 beside +00:00. Only FormatRfc3339 with its default mark writes Z for a zero
    // offset: FormatSpaced writes +00:00.
    const std::vector<Case> cases{
        {"utc, milliseconds, Z", FormatRfc3339(t, 0s), "2026-12-24T05:00:59.999Z"},
        {"paris in winter", FormatRfc3339(t, 1h), "2026-12-24T06:00:59.999+01:00"},
        {"west, half hours", FormatRfc3339(t, -5h - 30min), "2026-12-23T23:30:59.999-05:30"},
        {"seconds cut, not rounded", FormatRfc3339(t, 0s, P::Seconds), "2026-12-24T05:00:59Z"},
        {"zero written as an offset", FormatRfc3339(t, 0s, P::Seconds, UtcMark::Offset),
         "2026-12-24T05:00:59+00:00"},
        {"offset of seconds written in minutes", FormatRfc3339(t, 561s, P::Seconds),
         "2026-12-24T05:10:20+00:09"},
        {"under a minute east is still UTC", FormatRfc3339(t, 30s, P::Seconds, UtcMark::Offset),
         "2026-12-24T05:01:29+00:00"},
        {"before 1970", FormatRfc3339(FromUnixMs(-1), 1h), "1970-01-01T00:59:59.999+01:00"},
        {"words, seconds", FormatDateWords(t, 1h), "24/12/2026 06:00:59"},
        {"words, minutes", FormatDateWords(t, 1h, P::Minutes), "24/12/2026 06:00"},
        {"words, the day before", FormatDateWords(t, -6h), "23/12/2026 23:00:59"},
        {"clock", FormatClockWords(t, 2h), "07:00:59"},
        {"spaced, paris", FormatSpaced(t, 1h), "2026-12-24 06:00:59.999 +01:00"},
        {"spaced, utc as an offset", FormatSpaced(t, 0s), "2026-12-24 05:00:59.999 +00:00"},
        {"spaced, west, the day before", FormatSpaced(t, -5h - 30min),
         "2026-12-23 23:30:59.999 -05:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
}  // namespace totem::platform
