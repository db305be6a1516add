// The rules every border shares: numbers, names, loopback hosts, CSV cells,
// Prometheus labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "border/ascii.h"
#include "border/csv.h"
#include "border/loopback.h"
#include "border/names.h"
#include "border/number.h"
#include "border/prometheus.h"

namespace totem::border {
namespace {

// The tests here mostly pass tables of text through one helper at a time, with EXPECT so that one
// bad row does not hide the next, and print the row's text on failure. This bound is the largest
// value the type holds, so a row that uses it and is refused fails for its form or for overflow,
// not for a limit the caller chose.
constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();

// The bound itself is allowed: with a maximum of 10, "10" passes and "11" does not. Base 16 takes
// digits of either case but no 0x prefix, and its bound is still a number: "100" is 256, above
// 0xFF.
TEST(Numbers, DigitsAloneUpToTheirBound) {
    struct Case {
        const char* text;
        std::uint64_t max;
        int base;
        // Empty means refused, which keeps a refusal distinct from a valid 0.
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 10, 10, 0},
        {"10", 10, 10, 10},
        {"11", 10, 10, std::nullopt},
        {"007", 10, 10, 7},
        {"18446744073709551615", kAny, 10, kAny},
        {"18446744073709551616", kAny, 10, std::nullopt},  // does not fit
        {"", kAny, 10, std::nullopt},
        {"-1", kAny, 10, std::nullopt},
        {"+1", kAny, 10, std::nullopt},
        {" 1", kAny, 10, std::nullopt},
        {"1 ", kAny, 10, std::nullopt},
        {"1e3", kAny, 10, std::nullopt},
        {"0x10", kAny, 10, std::nullopt},
        {"ff", 0xFF, 16, 0xFF},
        {"0A", 0xFF, 16, 0x0A},
        {"100", 0xFF, 16, std::nullopt},
        {"0x10", kAny, 16, std::nullopt},
        {"g", kAny, 16, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text, c.max, c.base), c.value) << c.text << " base " << c.base;
}

// A name takes 1 to 64 characters and a display id 1 to 32, which the rows at 32, 33, 64 and 65
// pin down. The slash, "+" and "#" are refused because MQTT gives them a meaning inside a topic.
TEST(Names, AStationOrLevelNameAndTheStricterDisplayId) {
    struct Case {
        // An owned string, because the length rows are built at run time with std::string(n, 'a').
        std::string name;
        bool name_ok;
        bool display_ok;
    };
    const Case cases[] = {
        {"st-0001", true, true},
        {"Nord_2", true, true},
        {"entree-2", true, true},
        {"a.b", true, false},  // a path segment "." or ".." must not be a display
        {"..", true, false},
        {std::string(32, 'a'), true, true},
        {std::string(33, 'a'), true, false},
        {std::string(64, 'a'), true, false},
        {std::string(65, 'a'), false, false},
        {"", false, false},
        {"a/b", false, false},
        {"a+", false, false},
        {"#", false, false},
        {"é", false, false},
        {"a b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidName(c.name), c.name_ok) << c.name;
        EXPECT_EQ(IsValidDisplayId(c.name), c.display_ok) << c.name;
        // Every display id is a valid topic level.
        if (c.display_ok) {
            EXPECT_TRUE(IsValidName(c.name)) << c.name;
        }
    }
}

TEST(Loopback, OnlyNamesThisMachineAloneCanMean) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.254", true},
        {"localhost", true},
        {"LocalHost", true},
        {"::1", true},
        {"128.0.0.1", false},
        {"1.0.0.127", false},
        {"0.0.0.0", false},
        {"192.168.1.10", false},
        {"127.0.0.01", false},  // not inet_pton's form
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"127.0.0.1.1", false},
        {"127..0.1", false},
        {"127.0.0.1.pirate.example", false},
        {"localhost.pirate.example", false},
        {"[::1]", false},  // brackets belong to a URL or a Host header
        {"", false},
        {"broker.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
    // The first octet goes into the highest byte: 10, 1, 2, 3 become 0A 01 02 03.
    EXPECT_EQ(ParseIpv4("10.1.2.3"), 0x0A010203u);
}

// Clearing or setting bit 0x20 on every byte would be wrong: the second bytes of É and é, 0x89 and
// 0xA9, differ by that bit alone, yet must stay different.
TEST(Ascii, LettersInEitherCaseAndNothingElse) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"UTF-8", "utf-8", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII letters
        {"[", "{", false},                // 0x5B and 0x7B differ by the case bit only
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqualIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_TRUE(StartsWithIgnoringCase("HTTPS://x", "https://"));
    // A text shorter than the prefix does not match, even when all its characters do.
    EXPECT_FALSE(StartsWithIgnoringCase("http", "https://"));
}

// Two rules apply in turn. A cell that starts with =, +, -, @, tab or carriage return gets an
// apostrophe in front, then a cell holding a comma, quote or line break is quoted and its inner
// quotes doubled. So -1,5 becomes '-1,5 and then "'-1,5", with the apostrophe inside the quotes.
TEST(Csv, CellsQuotedAsNeededAndNeverAFormula) {
    struct Case {
        const char* text;
        const char* cell;
    };
    const Case cases[] = {
        {"", ""},
        {"1,899", "\"1,899\""},
        {"route", "route"},
        {"il a dit \"non\"", "\"il a dit \"\"non\"\"\""},
        {"deux\nlignes", "\"deux\nlignes\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-1,5", "\"'-1,5\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a=b", "a=b"},  // only a formula's first character counts
    };
    for (const auto& c : cases) EXPECT_EQ(CsvCell(c.text), c.cell) << c.text;
}

TEST(Prometheus, LabelValuesCannotEndTheirLine) {
    EXPECT_EQ(PrometheusLabel("route"), "route");
    // The real line feed becomes a backslash and the letter n, so the label stays on one line. The
    // backslash is doubled so that a reader can tell it from an escape.
    EXPECT_EQ(PrometheusLabel("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    std::string out;
    // The arguments run name, type, help, but the HELP line is written before the TYPE line.
    PrometheusFamily(out, "totem_x", "gauge", "What x is.");
    EXPECT_EQ(out, "# HELP totem_x What x is.\n# TYPE totem_x gauge\n");
}

}  // namespace
}  // namespace totem::border
