// The rules every border shares: numbers, names, loopback hosts, the page a
// request comes from, CSV cells, Prometheus labels.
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
#include "border/own_page.h"
#include "border/prometheus.h"

namespace totem::border {
namespace {

// The bound for rows that should be refused for their form and not their size. It is the largest
// value the type holds, so the only numeric limit left is overflow: one more than it,
// 18446744073709551616, must give nullopt and not wrap to 0.
constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();

// The text has to be digits from its first character to its last. Signs, blanks on either side,
// exponents and empty text are refused, while leading zeros pass: "007" is 7.
TEST(Numbers, DigitsAloneUpToTheirBound) {
    struct Case {
        const char* text;
        // Inclusive: with 10 as the bound, "10" is read and "11" is refused.
        std::uint64_t max;
        int base;
        // nullopt is a refusal, kept apart from 0 because "0" is a good number.
        std::optional<std::uint64_t> value;
    };
    // The base 16 rows take letters in either case but no prefix: in "0x10" the x is not a digit,
    // even though strtoull would skip it in that base. "100" is refused there because it means
    // 256, one above 0xFF.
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
    // The base goes into the message because "0x10" stands in the table twice, once for each base.
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text, c.max, c.base), c.value) << c.text << " base " << c.base;
}

// Two checks over one table. A name may have 64 characters and contain dots; a display id stops at
// 32 and has none. The rows at 32, 33, 64 and 65 pin both limits from each side.
TEST(Names, AStationOrLevelNameAndTheStricterDisplayId) {
    struct Case {
        std::string name;
        bool name_ok;
        bool display_ok;
    };
    // The separator "/" and the wildcards "+" and "#" of MQTT topics are refused, since a name
    // holding one could no longer stand as a single level.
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
            // This ties the two columns together: a row marked good as a display id but bad as a
            // name fails here or at the first check above, whatever the functions return.
            EXPECT_TRUE(IsValidName(c.name)) << c.name;
        }
    }
}

TEST(Names, AStationsNameForPeopleIsPrintableUtf8OfBoundedLength) {
    const struct {
        // A std::string and not a const char*, so that the row with a NUL inside keeps its three
        // bytes. As a C string it would arrive as plain "a" and test nothing.
        std::string label;
        bool ok;
    } cases[] = {
        {"Relais des Tilleuls", true},
        {"Station « Les Pins » – Saint-Étienne", true},
        {std::string(80, 'a'), true},
        {std::string(81, 'a'), false},
        // Characters, not bytes: 80 « é » are 160 bytes.
        {[] { std::string s; for (int i = 0; i < 80; ++i) s += "é"; return s; }(), true},
        {"", false},
        {"   ", false},
        {"\xc2\xa0", false},  // a no-break space alone is blank too
        {"Relais\tdes Tilleuls", false},
        {"Relais\n", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"a\xc2\x85", false},  // C1 control, NEL
        {"a\xe9", false},       // Latin-1, not UTF-8
        {"a\xc3", false},       // cut short
        {"a\xc0\xa9", false},  // overlong
        {"a\xed\xa0\x80", false},  // surrogate
    };
    // The malformed rows need real decoding, not just a look at the high bit. C0 A9 would decode
    // to 0x29, a plain ")", written in two bytes where one is enough, and ED A0 80 to U+D800, half
    // of a surrogate pair.
    for (const auto& c : cases) EXPECT_EQ(IsValidStationLabel(c.label), c.ok) << c.label;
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
    EXPECT_EQ(ParseIpv4("10.1.2.3"), 0x0A010203u);
}

// Two questions are asked of a request. The Host must be a loopback name or one of the service's
// own, otherwise the verdict is Host; an Origin, if there is one, must match the scheme, name and
// port the request was sent to, otherwise it is Origin. The rebound rows show why both are needed:
// there the Origin agrees with the Host, and only the name gives the page away.
TEST(OwnPage, OnlyTheServicesOwnNamesAndPageGetThrough) {
    using enum ForeignPage;
    // Names are listed without a port, and match a Host with or without one, in either case of
    // letters. Loopback hosts pass without being listed.
    const std::vector<std::string> office{"siege.exemple.fr", "10.0.0.5"};
    struct Case {
        const char* name;
        const char *host, *origin, *scheme;
        // Points at one of the two lists in this test, which outlive the table; it is dereferenced
        // for every row, so it must not be null.
        const std::vector<std::string>* names;
        ForeignPage verdict;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {"program_without_origin", "127.0.0.1:8421", "", "http", &none, None},
        {"own_page", "127.0.0.1:8421", "http://127.0.0.1:8421", "http", &none, None},
        {"own_page_by_name", "localhost:8421", "http://LOCALHOST:8421", "http", &none, None},
        {"own_page_ipv6", "[::1]:8421", "http://[::1]:8421", "http", &none, None},
        {"other_loopback_address", "127.1.2.3", "", "http", &none, None},
        {"no_host_header", "", "", "http", &none, None},
        {"other_site", "127.0.0.1:8421", "https://exemple.fr", "http", &none, Origin},
        {"same_host_other_port", "127.0.0.1:8421", "http://127.0.0.1:8000", "http", &none, Origin},
        {"sandboxed_page", "127.0.0.1:8421", "null", "http", &none, Origin},
        {"origin_without_host", "", "http://127.0.0.1:8421", "http", &none, Origin},
        // A name of the other site's own, pointed at this address.
        {"rebound_name", "pirate.example:8421", "http://pirate.example:8421", "http", &none, Host},
        {"rebound_name_from_a_program", "pirate.example:8421", "", "http", &none, Host},
        {"lookalike_address", "127.0.0.1.pirate.example", "", "http", &none, Host},
        {"not_loopback", "192.168.1.10:8421", "", "http", &none, Host},
        {"bad_port", "127.0.0.1:84x1", "", "http", &none, Host},
        {"address_out_of_range", "127.0.0.256", "", "http", &none, Host},
        // A service with names of its own, over TLS.
        {"given_name", "Siege.Exemple.FR:8443", "https://siege.exemple.fr:8443", "https", &office,
         None},
        {"given_name_default_port", "siege.exemple.fr", "https://siege.exemple.fr", "https",
         &office, None},
        {"given_address", "10.0.0.5:8443", "", "https", &office, None},
        {"loopback_still", "127.0.0.1:8443", "https://127.0.0.1:8443", "https", &office, None},
        {"plain_origin_over_tls", "siege.exemple.fr", "http://siege.exemple.fr", "https", &office,
         Origin},
        {"rebound_past_names", "evil.example:18431", "https://evil.example:18431", "https", &office,
         Host},
        {"name_within_a_name", "siege.exemple.fr.evil.example", "", "https", &office, Host},
        {"another_own_name_as_origin", "siege.exemple.fr", "https://10.0.0.5", "https", &office,
         Origin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckOwnPage(c.host, c.origin, c.scheme, *c.names), c.verdict) << c.name;

    for (const char* good : {"siege", "siege.exemple.fr", "10.0.0.5", "a-1.b"})
        EXPECT_TRUE(IsValidHostName(good)) << good;
    // A configured name is a bare host: no scheme, port, wildcard or underscore, no empty label at
    // either end, and no label that starts or ends with a hyphen.
    for (const char* bad :
         {"", "siege.", ".fr", "-a.fr", "a-.fr", "a_b.fr", "a:8443", "*.fr", "https://a.fr"})
        EXPECT_FALSE(IsValidHostName(bad)) << bad;
}

TEST(Ascii, LettersInEitherCaseAndNothingElse) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // É and é are C3 89 and C3 A9, which also differ only by 0x20 in their second byte. Folding
    // that bit without first checking for a letter would make them equal, and "[" equal to "{".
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
    // The text is shorter than the prefix, so the length has to be checked before the characters
    // are compared.
    EXPECT_FALSE(StartsWithIgnoringCase("http", "https://"));
}

// Two separate steps: an apostrophe goes before a first character that a spreadsheet could take
// for a formula, then the cell is quoted if it holds a comma, a quote or a line break. "+1" needs
// the first alone, "1,899" the second alone, and "-1,5" both, with the apostrophe inside the
// quotes.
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
    // Seven characters become ten: the quote, the backslash and the line feed each turn into two.
    // The backslash must be escaped too, or one already in the text would change the meaning of
    // what follows it.
    EXPECT_EQ(PrometheusLabel("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    std::string out;
    PrometheusFamily(out, "totem_x", "gauge", "What x is.");
    // Both header lines end in a line feed, so that samples can be appended straight after them.
    EXPECT_EQ(out, "# HELP totem_x What x is.\n# TYPE totem_x gauge\n");
}

}  // namespace
}  // namespace totem::border
