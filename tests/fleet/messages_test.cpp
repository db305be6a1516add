// The desired and reported messages: what is taken, what is refused and why.
#include "wire/messages.h"

#include <gtest/gtest.h>

#include "agent/api_json.h"
#include "border/names.h"
#include "fleet/head_office.h"

namespace totem::fleet {
namespace {

using namespace wire;

// The payload is a std::string because the oversized case is put together at run time.
struct RefusedCase {
    const char* name;
    std::string payload;
    const char* code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedDesired : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDesired, SaysWhy) {
    const auto parsed = ParseDesired(GetParam().payload);
    // An assertion, not an expectation: error() may only be read once the parse is known to have
    // failed.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(wire::CodeName(parsed.error().code), GetParam().code);
    EXPECT_FALSE(parsed.error().words.empty());
}

// ControlInVersion holds the JSON escape for a newline, so the text itself is well formed and the
// fault appears only in the decoded version. Huge also carries a key the message does not know,
// yet must be answered with too_large: the size is judged before the members.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDesired,
    ::testing::Values(
        RefusedCase{"Empty", "", "malformed_json"},
        RefusedCase{"NoVersion", R"({"prices":{"sp98":"1,899"}})", "bad_version"},
        RefusedCase{"NumberVersion", R"({"version":7,"prices":{}})", "bad_version"},
        RefusedCase{"EmptyVersion", R"({"version":"","prices":{}})", "bad_version"},
        RefusedCase{"ControlInVersion", "{\"version\":\"a\\nb\",\"prices\":{}}", "bad_version"},
        RefusedCase{"Huge", R"({"version":"1","prices":{},"x":")" + std::string(5000, 'a') + "\"}",
                    "too_large"}),
    [](const auto& info) { return info.param.name; });

// A set's fields are read by the same code from the API's body and from
// head office's message: the same fault gets the same code (the API's) at
// both. `members` go after the version in the message.
struct FieldCase {
    // One fault, written once and put to both parsers. An empty code marks a case that both must
    // take.
    const char* name;
    std::string members;  // or the whole text, when `whole`
    const char* code;     // "" when taken
    // Set for texts that cannot be built by wrapping members in braces, such as a cut-off object
    // or an array. Both parsers then get the very same text, without a version.
    bool whole = false;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class SameFault : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SameFault, SameCodeFromTheApiAndFromHeadOffice) {
    const FieldCase& c = GetParam();
    // With members empty, as in NoPrices, the body is {} and the message holds the version alone.
    // The comma is added only when members follow, otherwise the message would be malformed and
    // hide the fault under test.
    const std::string body = c.whole ? c.members : "{" + c.members + "}";
    const std::string message =
        c.whole ? c.members
                : "{\"version\":\"1\"" + (c.members.empty() ? "" : "," + c.members) + "}";
    const auto fromApi = agent::ParseSubmitBody(body, "totem");
    const auto fromHeadOffice = ParseDesired(message);
    if (*c.code == '\0') {
        // The streamed part runs only when the expectation fails, so error() is not touched on a
        // successful parse.
        EXPECT_TRUE(fromApi) << body << ": " << platform::Said(fromApi.error());
        EXPECT_TRUE(fromHeadOffice) << message << ": " << platform::Said(fromHeadOffice.error());
        return;
    }
    ASSERT_FALSE(fromApi) << body;
    ASSERT_FALSE(fromHeadOffice) << message;
    EXPECT_EQ(wire::CodeName(fromApi.error().code), c.code) << body;
    EXPECT_EQ(wire::CodeName(fromHeadOffice.error().code), c.code) << message;
    EXPECT_FALSE(fromHeadOffice.error().words.empty());
}

// NotJson repeats "prices" and also breaks off, and malformed_json must win over duplicate_key.
// Times fail in two ways: a number is bad_type, while a string that is no time, or that lacks an
// offset such as Z, is bad_time. Leaving prices out altogether is bad_type, but an empty prices
// object raises no fault of its own, which is why other rows can use it as filler.
INSTANTIATE_TEST_SUITE_P(
    Fields, SameFault,
    ::testing::Values(
        FieldCase{"Taken", R"("prices":{"sp98":"1,899"})", ""},
        FieldCase{"TakenWithTimeAndForce",
                  R"("prices":{"go":"1,659"},"at":"2026-12-24T06:00:00Z","force":false)", ""},
        FieldCase{"NotJson", R"({"prices":{"sp98":"1,899"},"prices":)", "malformed_json", true},
        FieldCase{"NotAnObject", "[1,2]", "bad_type", true},
        FieldCase{"PricesTwice", R"("prices":{"sp98":"1,899"},"prices":{"sp98":"9,999"})",
                  "duplicate_key"},
        FieldCase{"ProductTwice", R"("prices":{"sp98":"1,899","sp98":"9,999"})", "duplicate_key"},
        FieldCase{"ForceTwice", R"("force":false,"prices":{},"force":true)", "duplicate_key"},
        FieldCase{"UnknownKey", R"("prices":{},"colour":"red")", "unknown_key"},
        FieldCase{"UnknownProduct", R"("prices":{"e85":"1,000"})", "unknown_key"},
        FieldCase{"NumberPrice", R"("prices":{"sp98":1.899})", "bad_type"},
        FieldCase{"NullPrice", R"("prices":{"go":null})", "bad_type"},
        FieldCase{"PricesNotObject", R"("prices":"1,899")", "bad_type"},
        FieldCase{"NoPrices", "", "bad_type"},
        FieldCase{"LocalTime", R"("prices":{},"at":"2026-12-24T06:00:00")", "bad_time"},
        FieldCase{"NotATime", R"("prices":{},"at":"demain")", "bad_time"},
        FieldCase{"NumberTime", R"("prices":{},"at":1766556000)", "bad_type"},
        FieldCase{"StringForce", R"("prices":{},"force":"yes")", "bad_type"}),
    [](const auto& info) { return info.param.name; });

TEST(Desired, TakesASubsetWithTimeAndForce) {
    const auto parsed =
        ParseDesired(R"({"version":"v2","prices":{"sp98":"1,899","go_froid":"1,711"},)"
                     R"("at":"2026-12-24T06:00:00+01:00","force":true})");
    // A null pointer stands for a refused message, so the assertion below ends the test before a
    // field is read.
    const auto* set = parsed ? &*parsed : nullptr;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->version, "v2");
    // Prices sit by product position, sp98 first and go_froid last. The {} entries are products
    // the message did not name, which is not the same as an empty string.
    EXPECT_EQ(set->prices, (wire::NamedPrices{"1,899", {}, {}, {}, {}, "1,711"}));
    ASSERT_TRUE(set->at.has_value());
    // The offset is applied on reading: 06:00 at +01:00 is 05:00 UTC.
    EXPECT_EQ(platform::FormatUtc(*set->at), "2026-12-24T05:00:00.000Z");
    EXPECT_TRUE(set->force);
}

// A product left out keeps the station's price; "" blanks it. Both survive
// the way from head office's message to the station's request.
TEST(Desired, TellsALeftOutProductFromABlankedOne) {
    // In the expected prices {} is an absent optional and "" a present but empty text. Naming sp98
    // and blanking go gives "1,909" in position 0, "" in position 3 and nothing in the other four.
    const struct {
        const char* name;
        const char* prices;
        wire::NamedPrices named;
    } cases[]{
        {"one named", R"({"sp98":"1,909"})", {"1,909", {}, {}, {}, {}, {}}},
        {"one blanked", R"({"sp98":"1,909","go":""})", {"1,909", {}, {}, "", {}, {}}},
        {"only a blank", R"({"gpl":""})", {std::nullopt, {}, {}, {}, "", {}}},
        {"none", R"({})", {}},
    };
    for (const auto& c : cases) {
        const auto parsed =
            ParseDesired(std::string(R"({"version":"v1","prices":)") + c.prices + "}");
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->prices, c.named) << c.name;
        // A second trip through the writer shows that it keeps the two apart. Writing an absent
        // price as "" would blank a product that head office never mentioned.
        const auto again = ParseDesired(DesiredJson(*parsed));
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->prices, c.named) << c.name << " through DesiredJson";
    }
}

TEST(Desired, WhatHeadOfficeBuildsTheStationTakesBack) {
    // Here the six products are all named, three of them blanked, so each position has to come
    // back filled.
    DesiredSet set{"20261222T0400-ab12",
                   {"1,899", "1,859", "", "1,659", "", ""},
                   platform::ParseRfc3339("2026-12-24T06:00:00Z"),
                   false};
    const auto parsed = ParseDesired(DesiredJson(set));
    const auto* back = parsed ? &*parsed : nullptr;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->version, set.version);
    EXPECT_EQ(back->prices, set.prices);
    EXPECT_EQ(back->at, set.at);
    EXPECT_FALSE(back->force);
}

// Versions are ordered by the publisher's sequence, never by its clock: a
// far-future time-based version has none, and in plain text order too the
// sequenced ones come after it.
TEST(Versions, AreOrderedByTheSequenceNotTheClock) {
    // The version is an s, the sequence padded to twelve digits, the UTC time down to milliseconds
    // and the last argument in hexadecimal, joined by dashes.
    const auto now = *platform::ParseRfc3339("2027-01-04T22:30:00.123Z");
    const std::string v = NewVersion(42, now, 0x3fa2c1d9);
    EXPECT_EQ(v, "s000000000042-20270104T223000.123Z-3fa2c1d9");
    EXPECT_TRUE(ValidVersion(v));
    EXPECT_EQ(VersionSequence(v), 42u);
    // Text order holds because the letter s sorts after the digit that a time-based version starts
    // with.
    EXPECT_GT(v, std::string("20301231T000000.000Z-0badc10c"));
    // The padding makes text order follow the numbers: unpadded, s9 would sort after s10. The
    // second version is also stamped 1000 days earlier, so only the sequence can put it last.
    EXPECT_LT(NewVersion(9, now, 0), NewVersion(10, now - std::chrono::hours(24 * 1000), 0));
    // Beyond the last sequence the number is held at the limit, since a thirteenth digit would
    // break both the fixed width and the ordering.
    EXPECT_EQ(VersionSequence(NewVersion(kLastSequence + 5, now, 0)), kLastSequence);
    struct Case {
        const char* version;
        std::optional<std::uint64_t> sequence;
    };
    // A sequence is read only from an s, twelve digits and a dash. What follows the dash may be
    // empty, but eleven digits, a letter among them or a missing dash give nullopt.
    for (const auto& c :
         {Case{"s000000000001-x", 1}, Case{"s999999999999-", kLastSequence},
          Case{"20301231T000000.000Z-0badc10c", std::nullopt}, Case{"s00000000001-x", std::nullopt},
          Case{"s0000000000a1-x", std::nullopt}, Case{"s000000000001", std::nullopt},
          Case{"v9", std::nullopt}})
        EXPECT_EQ(VersionSequence(c.version), c.sequence) << c.version;
    struct Next {
        std::vector<std::string> held;
        std::uint64_t next;
    };
    // The next sequence is one above the highest held, wherever it stands in the list: 41 and 7
    // give 42. Versions without a sequence are passed over, so a list holding only such a version
    // starts at 1 like an empty one. At the limit the answer stays there instead of growing.
    for (const auto& c :
         {Next{{}, 1}, Next{{"20301231T000000.000Z-0badc10c"}, 1},
          Next{{"s000000000041-a", "20301231T000000.000Z-0badc10c", "s000000000007-b"}, 42},
          Next{{"s999999999999-a"}, kLastSequence}})
        EXPECT_EQ(NextSequence(c.held), c.next) << c.held.size();
}

// Takes the state as its wire word, so a test reads like the report it stands for. Optional
// members are left untouched for the caller to fill.
Reported Report(std::string version, std::string state, std::string message = {}) {
    Reported r;
    r.version = std::move(version);
    r.state = SetStateOrUnknown(state);
    r.message = std::move(message);
    return r;
}

TEST(Reported, RoundTripsWithNullsForWhatIsUnknown) {
    Reported r = Report("v2", "superseded");
    r.retryAt = wire::ParseStationTime("2026-12-22T05:00:02.000+01:00");
    r.shown = PriceTexts{"1,959", "", "", "", "", ""};
    // An empty shown version is written as null and must come back as empty text. The origin
    // beside it is still set, so the two members are independent.
    r.shownVersion = "";
    r.shownOrigin = wire::Origin::Api;
    r.shownAt = wire::ParseStationTime("2026-12-22T05:00:00.120+01:00");
    r.last = LastExchange{wire::ParseStationTime("2026-12-22T04:00:00.120Z"), "acknowledged",
                          "acknowledged", ""};
    r.journal = JournalReported{std::string(64, 'c'), 42, std::string(64, 'k'), false};
    // The second entry has neither a product nor a shown price, which proves that empty texts
    // inside the list survive the trip and do not refuse the report.
    r.declaration = std::vector<DeclarationReported>{{"go", "Gazole", "ecart", "1,669", "1,659"},
                                                     {"", "E10", "non_affiche", "", "1,819"}};
    r.declarationCheckedAt = wire::ParseStationTime("2026-12-22T05:00:00.000+01:00");
    r.stationName = "Relais des Tilleuls – Saint-Étienne";
    const std::string json = ReportedJson(r);
    EXPECT_NE(json.find(R"("message":null)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("shown_version":null)"), std::string::npos) << json;
    const auto back = ParseReported(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->version, "v2");
    EXPECT_EQ(back->state, SetState::Superseded);
    EXPECT_EQ(back->retryAt, r.retryAt);
    EXPECT_EQ(back->shown, r.shown);
    EXPECT_EQ(back->shownVersion, "");
    EXPECT_EQ(back->shownOrigin, Origin::Api);
    EXPECT_EQ(back->shownAt, r.shownAt);
    ASSERT_TRUE(back->last.has_value());
    EXPECT_EQ(back->last->result, "acknowledged");
    ASSERT_TRUE(back->journal.has_value());
    EXPECT_EQ(back->journal->head, r.journal->head);
    EXPECT_EQ(back->journal->place, 42);
    EXPECT_EQ(back->journal->key, r.journal->key);
    EXPECT_FALSE(back->journal->intact);
    ASSERT_TRUE(back->declaration.has_value());
    ASSERT_EQ(back->declaration->size(), 2u);
    EXPECT_EQ((*back->declaration)[0].state, "ecart");
    EXPECT_EQ((*back->declaration)[0].declared, "1,659");
    EXPECT_EQ((*back->declaration)[1].product, "");
    EXPECT_EQ(back->declarationCheckedAt, r.declarationCheckedAt);
    EXPECT_EQ(back->stationName, r.stationName);

    // With only a state and a message set, the optional parts must come back absent rather than as
    // empty objects or lists.
    const auto nothingYet = ParseReported(ReportedJson(Report("", "rejected", "non")));
    ASSERT_TRUE(nothingYet.has_value());
    EXPECT_FALSE(nothingYet->shown.has_value());
    EXPECT_FALSE(nothingYet->last.has_value());
    EXPECT_FALSE(nothingYet->journal.has_value());
    EXPECT_FALSE(nothingYet->declaration.has_value());
    EXPECT_EQ(nothingYet->message, "non");
    EXPECT_EQ(nothingYet->stationName, "");
}

// A report of an earlier release, open for the members that came after.
const std::string kEarlierReport =
    R"({"version":"v1","state":"applied","shown":null,)"
    R"("shown_version":null,"shown_origin":null,"shown_at":null,)"
    R"("last":null,"message":null,"journal":null,"declaration":null)";

// A station of an earlier release sends no name; one that sends a name no
// station could have been given is not read.
TEST(Reported, TheStationsNameIsOptionalAndChecked) {
    const struct {
        std::string tail;
        std::optional<std::string> name;  // nullopt: refused
    } cases[] = {
        {"}", ""},
        {R"(,"station_name":null})", ""},
        {R"(,"station_name":"Relais des Tilleuls"})", "Relais des Tilleuls"},
        {R"(,"station_name":7})", std::nullopt},
        {R"(,"station_name":"   "})", std::nullopt},
        {R"(,"station_name":"Relais\u0007"})", std::nullopt},
        {R"(,"station_name":")" + std::string(81, 'a') + R"("})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = ParseReported(kEarlierReport + c.tail);
        // Comparing the two has_value() results checks acceptance and refusal in one line, and
        // guarantees that c.name holds a value inside the branch below.
        ASSERT_EQ(r.has_value(), c.name.has_value()) << c.tail;
        if (r) {
            EXPECT_EQ(r->stationName, *c.name) << c.tail;
        }
    }
}

// The market: absent from earlier releases' reports, null when no gap is
// known; a product named twice, unknown, or a figure no sign could show
// refuses the report.
TEST(Reported, TheMarketIsOptionalAndChecked) {
    // A missing market, null and an empty list all read as no entries. The refused rows each carry
    // one fault: an object instead of a list, an unknown product, a median in text, a missing gap,
    // an extra key, a zero median, a gap of 10000, and go named twice.
    const struct {
        std::string tail;
        // The product is a position in the product table, not a name: go is read as 3 and sp98 as
        // 0. Entries keep the order in which the report lists them.
        std::optional<std::vector<MarketReported>> market;  // nullopt: refused
    } cases[] = {
        {"}", std::vector<MarketReported>{}},
        {R"(,"market":null})", std::vector<MarketReported>{}},
        {R"(,"market":[]})", std::vector<MarketReported>{}},
        {R"(,"market":[{"product":"go","median":1659.5,"gap":-20.5},)"
         R"({"product":"sp98","median":1899,"gap":40}]})",
         std::vector<MarketReported>{{3, 1659.5, -20.5}, {0, 1899, 40}}},
        {R"(,"market":{"product":"go","median":1659,"gap":1}})", std::nullopt},
        {R"(,"market":[{"product":"e85","median":1659,"gap":1}]})", std::nullopt},
        {R"(,"market":[{"product":"go","median":"1.659","gap":1}]})", std::nullopt},
        {R"(,"market":[{"product":"go","median":1659}]})", std::nullopt},
        {R"(,"market":[{"product":"go","median":1659,"gap":1,"x":2}]})", std::nullopt},
        {R"(,"market":[{"product":"go","median":0,"gap":1}]})", std::nullopt},
        {R"(,"market":[{"product":"go","median":1659,"gap":10000}]})", std::nullopt},
        {R"(,"market":[{"product":"go","median":1659,"gap":1},)"
         R"({"product":"go","median":1700,"gap":2}]})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = ParseReported(kEarlierReport + c.tail);
        ASSERT_EQ(r.has_value(), c.market.has_value()) << c.tail;
        if (!r) continue;
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(r->market.size(), c.market->size()) << c.tail;
        for (std::size_t i = 0; i < r->market.size(); ++i) {
            EXPECT_EQ(r->market[i].product, (*c.market)[i].product) << c.tail;
            // Exact comparison of doubles is sound here, because whole numbers and halves such as
            // 1659.5 have an exact binary form.
            EXPECT_EQ(r->market[i].median, (*c.market)[i].median) << c.tail;
            EXPECT_EQ(r->market[i].gap, (*c.market)[i].gap) << c.tail;
        }
        // What head office read, written again, reads the same.
        const auto again = ParseReported(ReportedJson(*r));
        ASSERT_TRUE(again.has_value()) << c.tail;
        EXPECT_EQ(again->market.size(), r->market.size()) << c.tail;
    }
}

TEST(Reported, BytesThatAreNotUtf8StillGoOut) {
    // The lone byte E9 is é in Latin-1 and an unfinished sequence in UTF-8. A message with such a
    // byte must still yield a report that parses, or head office would not learn of the rejection.
    EXPECT_TRUE(ParseReported(ReportedJson(Report("v1", "rejected", "prix \xE9"))).has_value());
}

TEST(Reported, RefusesWhatIsNotAReport) {
    // The first four are no report at all or lack the state. The others have a sound version and
    // state and a single member of the wrong shape, so that member alone must refuse the whole
    // report.
    for (const char* bad : {"", "online", "[]", R"({"version":"1"})",
                            R"({"version":"1","state":"applied","shown":{"sp98":1}})",
                            R"({"version":"1","state":"applied","last":"hier"})",
                            R"({"version":"1","state":"applied","shown_origin":7})",
                            R"({"version":"1","state":"applied","journal":{"head":"a"}})"})
        EXPECT_FALSE(ParseReported(bad).has_value()) << bad;
}

// Guards the size limit from both sides: a report with its members filled generously must fit, and
// one past the limit must be refused. A new member in the report belongs here too, so that its
// cost is counted.
TEST(Reported, TakesAFullReportButNoMoreThanAFewKib) {
    Reported full = Report("20261222T050000.000Z-0001", "failed", std::string(300, 'm'));
    full.shown = PriceTexts{"1,959", "1,899", "1,909", "1,659", "0,999", "1,700"};
    full.shownOrigin = wire::Origin::Mqtt;
    full.shownAt = wire::ParseStationTime("2026-12-22T05:00:00.120+01:00");
    full.last = LastExchange{wire::ParseStationTime("2026-12-22T04:00:00.120Z"), "nak", "nak",
                             std::string(200, 'x')};
    full.journal = JournalReported{std::string(64, 'c'), 1'000'000, std::string(64, 'k'), true};
    // Builds the list in place inside the optional, as twelve copies of the same entry.
    full.declaration.emplace(12, DeclarationReported{"go", "Gazole", "ecart", "1,669", "1,659"});
    full.declarationCheckedAt = wire::ParseStationTime("2026-12-22T05:00:00.000+01:00");
    // The longest name, in characters of four bytes.
    for (std::size_t i = 0; i < border::kMaxStationLabel; ++i)
        full.stationName += "\xF0\x9F\x9A\x97";
    // One entry for each product, since a repeated product would refuse the report. The fractions
    // are chosen to print with many digits, which makes the figures long in the JSON.
    for (std::size_t p = 0; p < kProducts.size(); ++p)
        full.market.push_back({p, 1899.5 + 0.1 * static_cast<double>(p), -123.45678901234});
    EXPECT_TRUE(ParseReported(ReportedJson(full)).has_value());

    // The message alone is as long as the limit, so the JSON around it carries the report over.
    Reported big = Report("v1", "applied", std::string(kMaxReportedBytes, 'm'));
    EXPECT_FALSE(ParseReported(ReportedJson(big)).has_value());
}

}  // namespace
}  // namespace totem::fleet
