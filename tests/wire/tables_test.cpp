// The states' tables: every line has its names and words, parses back, and
// the pages' module written from it lists it. A state added to an enum and
// left out of a reader fails here or does not compile.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "wire/messages.h"
#include "wire/origin.h"
#include "wire/presence.h"
#include "wire/set_state.h"
#include "wire/sign_state.h"

namespace totem::wire {
namespace {

std::string StatesJs() {
    std::ifstream in(TOTEM_STATES_JS, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Table>
void ExpectDistinct(const Table& table, auto field) {
    std::set<std::string> seen;
    for (const auto& e : table) EXPECT_TRUE(seen.insert(e.*field).second) << e.*field;
}

TEST(SetStates, EachHasItsNameAndWordsAndParsesBack) {
    const std::string js = StatesJs();
    ASSERT_FALSE(js.empty()) << TOTEM_STATES_JS;
    ExpectDistinct(kSetStateTable, &SetStateEntry::name);
    for (const SetStateEntry& e : kSetStateTable) {
        EXPECT_STRNE(e.words, "") << e.name;
        EXPECT_STRNE(e.page, "") << e.name;
        EXPECT_EQ(SetStateName(e.state), std::string(e.name));
        EXPECT_EQ(SetStateOrUnknown(e.name), e.state);
        // Unknown is what a reader makes of a name it does not know, never
        // a name a sender may use.
        EXPECT_EQ(ParseSetState(e.name).has_value(), e.state != SetState::Unknown) << e.name;
        EXPECT_NE(js.find("  " + std::string(e.name) + ": { words: \"" + e.words + "\", page: \"" +
                          e.page + "\" },\n"),
                  std::string::npos)
            << e.name << "\n"
            << js;
    }
    EXPECT_EQ(SetStateOrUnknown("exploded"), SetState::Unknown);
    EXPECT_EQ(SetStateOrUnknown(""), SetState::Unknown);
}

TEST(SignStates, EachHasItsCodeAndWordsAndParsesBack) {
    const std::string js = StatesJs();
    ExpectDistinct(kSignStateTable, &SignStateEntry::code);
    ExpectDistinct(kSignStateTable, &SignStateEntry::words);
    for (const SignStateEntry& e : kSignStateTable) {
        EXPECT_STRNE(e.words, "") << e.code;
        EXPECT_EQ(ParseSignState(e.code), e.state);
        EXPECT_EQ(SignStateWords(e.state), std::string(e.words));
        EXPECT_NE(js.find("  [\"" + std::string(e.code) + "\", \"" + e.words + "\"],\n"),
                  std::string::npos)
            << e.code;
    }
    EXPECT_FALSE(ParseSignState("unknown"));
}

TEST(Origins, EachHasItsNameAndWordsAndParsesBack) {
    const std::string js = StatesJs();
    ExpectDistinct(kOriginTable, &OriginEntry::name);
    for (const OriginEntry& e : kOriginTable) {
        EXPECT_STRNE(e.words, "") << e.name;
        EXPECT_EQ(OriginOrUnknown(e.name), e.origin);
        EXPECT_EQ(ParseOrigin(e.name).has_value(), e.origin != Origin::Unknown) << e.name;
        EXPECT_NE(js.find("  " + std::string(e.name) + ": \"" + e.words + "\",\n"),
                  std::string::npos)
            << e.name;
    }
}

// A status payload is one of the table's codes or no presence at all: an
// empty payload (a cleared retained message) or any other text reads as
// nullopt, never as online.
TEST(Presences, EachHasItsCodeAndWordsAndParsesBack) {
    const std::string js = StatesJs();
    ExpectDistinct(kPresenceTable, &PresenceEntry::code);
    ExpectDistinct(kPresenceTable, &PresenceEntry::words);
    for (const PresenceEntry& e : kPresenceTable) {
        EXPECT_STRNE(e.words, "") << e.code;
        EXPECT_EQ(ParsePresence(e.code), e.presence);
        EXPECT_EQ(PresenceCode(*ParsePresence(e.code)), std::string(e.code));
        EXPECT_EQ(PresenceWords(e.presence), std::string(e.words));
        EXPECT_NE(js.find("  " + std::string(e.code) + ": \"" + e.words + "\",\n"),
                  std::string::npos)
            << e.code;
    }
    for (const char* other : {"", "unknown", "Online", "online ", "1"})
        EXPECT_FALSE(ParsePresence(other)) << other;
}

// Every state and origin crosses the broker and comes back as it left; a
// name this release does not know is heard as Unknown, not refused.
TEST(Reported, CarriesEveryStateAndOriginTyped) {
    for (const SetStateEntry& s : kSetStateTable) {
        for (const OriginEntry& o : kOriginTable) {
            Reported r;
            r.version = "v1";
            r.state = s.state;
            r.shownOrigin = o.origin;
            const auto back = ParseReported(ReportedJson(r));
            ASSERT_TRUE(back) << s.name << " " << o.name;
            EXPECT_EQ(back->state, s.state);
            EXPECT_EQ(back->shownOrigin, o.origin);
        }
    }
    const auto newer = ParseReported(
        R"({"version":"v1","state":"exploded","retry_at":null,"shown":null,"shown_version":null,)"
        R"("shown_origin":"satellite","shown_at":null,"last":null,"message":null})");
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->state, SetState::Unknown);
    EXPECT_EQ(newer->shownOrigin, Origin::Unknown);
    Reported none;
    const auto back = ParseReported(ReportedJson(none));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->shownOrigin);
    EXPECT_FALSE(ParseReported(R"({"version":"v1","state":""})"));
}

// Times cross with the station's offset, which head office shows them in;
// a time that is not one refuses the report rather than showing as text.
TEST(Reported, KeepsEachTimesOffsetAndRefusesWhatIsNoTime) {
    const std::string head =
        R"({"version":"v1","state":"failed","shown":null,"shown_version":null,)"
        R"("shown_origin":null,"message":null,)";
    const auto r =
        ParseReported(head + R"("retry_at":"2026-12-22T05:00:02.000+01:00","shown_at":null,)"
                             R"("last":{"at":"2026-12-22T04:00:00.120-03:30","result":null,)"
                             R"("diagnosis":null,"message":null}})");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->retryAt && r->last && r->last->at);
    EXPECT_EQ(r->retryAt->offsetMinutes, 60);
    EXPECT_EQ(r->last->at->offsetMinutes, -210);
    EXPECT_EQ(FormatStationTime(*r->retryAt), "2026-12-22T05:00:02.000+01:00");
    EXPECT_FALSE(r->shownAt);
    const auto back = ParseReported(ReportedJson(*r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->retryAt, r->retryAt);
    EXPECT_EQ(back->last->at, r->last->at);

    for (const char* bad : {R"("retry_at":"demain","shown_at":null,"last":null})",
                            R"("retry_at":null,"shown_at":"2026-12-22 05:00","last":null})",
                            R"("retry_at":null,"shown_at":null,"last":{"at":5}})"})
        EXPECT_FALSE(ParseReported(head + bad)) << bad;
}

}  // namespace
}  // namespace totem::wire
