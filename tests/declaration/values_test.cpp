// The feed's values as it writes them: prices, times in Paris, addresses;
// the names its failures are known by.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "declaration/declaration.h"
#include "declaration/error.h"
#include "declaration/feed_url.h"
#include "declaration/paris_time.h"

namespace totem::declaration {
namespace {

using namespace std::chrono;

// Without a point the number is already in thousandths; with one it is in euros, and the decimals
// are filled up to three, so "1.7" gives 1700. A fourth decimal passes only when it loses nothing:
// "1.7390" is 1739, "1.7395" is refused, not rounded. Signs, spaces, exponents, a comma and a
// number as long as "1234567" are refused too, which an empty optional stands for.
TEST(FeedValue, ThousandthsAndEurosAreTheSamePrice) {
    const std::vector<std::pair<const char*, std::optional<Milli>>> cases{
        {"1739", 1739}, {"1.739", 1739}, {"1.7", 1700},   {"1.74", 1740},  {"1.7390", 1739},
        {"0", 0},       {"2.000", 2000}, {"12.5", 12500}, {"1.7395", {}},  {"1,739", {}},
        {"", {}},       {"-1.739", {}},  {"1.739 ", {}},  {"abc", {}},     {"1.", {}},
        {".739", {}},   {"1e3", {}},     {"1.7.3", {}},   {"1234567", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseFeedValue(text), expected) << text;
    }
}

// Unlike the feed's values, a shown price needs its separator, a comma or a point: "1739" is
// refused here and accepted by ParseFeedValue.
TEST(ShownPrice, AsTheSignWritesIt) {
    const std::vector<std::pair<const char*, std::optional<Milli>>> cases{
        {"1,739", 1739}, {"1.739", 1739}, {"1,74", 1740}, {"0,999", 999}, {"1739", {}},
        {"", {}},        {"1,7395", {}},  {"--,---", {}}, {"1,7a9", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseShownPrice(text), expected) << text;
    }
    EXPECT_EQ(FormatMilli(1739), "1,739");
    // The thousandths are padded with zeros on the left: 1005 is 1 and 5, which must not come out
    // as "1,5".
    EXPECT_EQ(FormatMilli(1005), "1,005");
    EXPECT_EQ(FormatMilli(0), "0,000");
    EXPECT_EQ(FormatMilli(12050), "12,050");
}

// The feed's number and the name both work, the name in either case. A near miss such as "Gazol"
// gives nothing, not the closest fuel.
TEST(Fuels, ByIdOrName) {
    EXPECT_EQ(ParseFuel("1"), Fuel::Gazole);
    EXPECT_EQ(ParseFuel("6"), Fuel::SP98);
    EXPECT_EQ(ParseFuel("gplc"), Fuel::GPLc);
    EXPECT_EQ(ParseFuel("E10"), Fuel::E10);
    EXPECT_EQ(ParseFuel("7"), std::nullopt);
    EXPECT_EQ(ParseFuel("Gazol"), std::nullopt);
    EXPECT_EQ(ParseFuel(""), std::nullopt);
}

// Builds the expected instants by plain calendar arithmetic, with no time zone involved, so they
// do not depend on the conversion under test.
sys_seconds Utc(int y, unsigned m, unsigned d, int h, int mi) {
    return sys_days{year(y) / m / d} + hours(h) + minutes(mi);
}

// A time without an offset is Paris time: 12:30 becomes 11:30 UTC in January and 10:30 in May. A
// written offset replaces that rule, so 08:30 at -02:00 is 10:30 UTC. In the skipped hour 02:30 is
// read with winter's +1, giving 01:30 UTC; in the repeated one with summer's +2, giving 00:30 UTC.
// Dates that do not exist, 24:00 and a date without a time are refused.
TEST(ParisTime, TheFeedsWallClockInUtc) {
    const std::vector<std::pair<const char*, std::optional<sys_seconds>>> cases{
        {"2024-01-15 12:30:00", Utc(2024, 1, 15, 11, 30)},  // winter, +1
        {"2024-05-08 12:30:00", Utc(2024, 5, 8, 10, 30)},   // summer, +2
        {"2024-05-08T12:30:00", Utc(2024, 5, 8, 10, 30)},
        {"2024-05-08 12:30", Utc(2024, 5, 8, 10, 30)},
        // Summer time starts on 31 March 2024 at 02:00 local (01:00 UTC).
        {"2024-03-31 01:59:00", Utc(2024, 3, 31, 0, 59)},
        {"2024-03-31 03:00:00", Utc(2024, 3, 31, 1, 0)},
        {"2024-03-31 02:30:00", Utc(2024, 3, 31, 1, 30)},  // never on the wall: as winter
        // ... and ends on 27 October 2024 at 03:00 local (01:00 UTC); the hour
        // from 02:00 comes twice and is taken the first time.
        {"2024-10-27 02:30:00", Utc(2024, 10, 27, 0, 30)},
        {"2024-10-27 03:00:00", Utc(2024, 10, 27, 2, 0)},
        {"2024-05-08T10:30:00Z", Utc(2024, 5, 8, 10, 30)},
        {"2024-05-08T12:30:00+02:00", Utc(2024, 5, 8, 10, 30)},
        {"2024-05-08T08:30:00-02:00", Utc(2024, 5, 8, 10, 30)},
        {"2024-02-30 12:00:00", {}},
        {"2024-05-08 24:00:00", {}},
        {"2024-05-08", {}},
        {"08/05/2024 12:30", {}},
        {"2024-05-08 12:30:00+2", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseFeedTime(text), expected) << text;
    }
    EXPECT_EQ(FormatParis(Utc(2026, 12, 1, 5, 0)), "01/12/2026 06:00");
    // 22:05 UTC in July is 00:05 in Paris on the following day, so the offset has to be applied
    // before the date is taken.
    EXPECT_EQ(FormatParis(Utc(2026, 7, 14, 22, 5)), "15/07/2026 00:05");
}

TEST(FeedUrl, ASourceAddressOrARefusal) {
    // An empty formatted means that the address must be refused.
    struct Case {
        const char* text;
        std::optional<std::string> formatted;
    };
    // Each accepted address is parsed and written out again, which shows what parsing settled: a
    // lower-case scheme, a port that is always present (443 or 80 when none was given) and a path
    // of at least "/", even before a query. Ports 0 and 65536 lie just outside the valid range. A
    // line break is refused because the target goes into the request, where it would begin a
    // header of its own.
    const std::vector<Case> cases{
        {"https://example.org/opendata/instantane", "https://example.org:443/opendata/instantane"},
        {"http://127.0.0.1:8080/feed.zip?x=1", "http://127.0.0.1:8080/feed.zip?x=1"},
        {"HTTP://example.org", "http://example.org:80/"},
        {"http://example.org?x", "http://example.org:80/?x"},
        {"https://[::1]:8443/f", "https://[::1]:8443/f"},
        {"ftp://example.org/f", {}},
        {"https://user:pw@example.org/f", {}},
        {"https://example.org/f#part", {}},
        {"https://example.org/a b", {}},
        {"https://example.org/a\r\nHost: other", {}},
        {"https://example.org:0/", {}},
        {"https://example.org:65536/", {}},
        {"https://example.org:/", {}},
        {"https:///f", {}},
        {"https://exa_mple.org/", {}},
        {"https://[::1/", {}},
        {"/var/lib/totem/instantane.zip", {}},
    };
    for (const Case& c : cases) {
        const auto url = ParseFeedUrl(c.text);
        EXPECT_EQ(url ? std::optional(FormatFeedUrl(*url)) : std::nullopt, c.formatted) << c.text;
    }
    // The scheme is recognised in capitals as well; a plain path is not an address.
    EXPECT_TRUE(IsUrlSource("HTTPS://x"));
    EXPECT_FALSE(IsUrlSource("/srv/feed.zip"));
}

// The API, the metrics and the journal's rows give these names: a journal
// written before must still read the same failure after.
TEST(FailureNames, OnePerCodeAndAsPublished) {
    const std::vector<std::pair<Code, std::string>> names{
        {Code::Settings, "settings"},
        {Code::BadUrl, "bad_url"},
        {Code::Resolve, "resolve"},
        {Code::Connect, "connect"},
        {Code::Tls, "tls"},
        {Code::Timeout, "timeout"},
        {Code::HttpStatus, "http_status"},
        {Code::TooLarge, "too_large"},
        {Code::Redirect, "redirect"},
        {Code::Protocol, "protocol"},
        {Code::Write, "write"},
        {Code::Unreadable, "unreadable"},
        {Code::NotZip, "not_zip"},
        {Code::BadZip, "bad_zip"},
        {Code::ZipBomb, "zip_bomb"},
        {Code::WrongEncoding, "wrong_encoding"},
        {Code::XmlBomb, "xml_bomb"},
        {Code::BadXml, "bad_xml"},
        {Code::NoStation, "no_station"},
        {Code::BadPrice, "bad_price"},
        {Code::BadDate, "bad_date"},
    };
    // Every code is in the table, the last one included.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(Code::BadDate) + 1);
    std::set<std::string> seen;
    for (const auto& [code, name] : names) {
        EXPECT_EQ(CodeName(code), name);
        // insert() reports false for a name already seen. This also catches a row repeated in
        // place of a missing one, which the count of rows alone would let through.
        EXPECT_TRUE(seen.insert(CodeName(code)).second) << name;
    }
}

}  // namespace
}  // namespace totem::declaration
