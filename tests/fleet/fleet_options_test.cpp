// totem-fleet's command line: each command with its own options, refused
// with the reason before anything reaches the broker.
#include "fleet/fleet_options.h"

#include <gtest/gtest.h>

namespace totem::fleet {
namespace {

using namespace wire;

// Parsing gives either options or an error, so each result is asserted before it is dereferenced:
// a failed assertion ends the test and prints the refusal in its place.
TEST(FleetOptions, EachCommandTakesItsOwnOptions) {
    // Covers both ways of giving a value, as the next argument and after an equals sign, and
    // --station given twice, which adds to the list in order. --username stands before the command
    // here, which a push option such as --station may not do.
    auto push = ParseFleetOptions({"--username", "siege", "push", "--station", "st-a", "--station",
                                   "st-b", "--display=route", "--sp98", "1,899", "--new", "--utc",
                                   "--mqtt-url", "mqtts://b"});
    ASSERT_TRUE(push) << platform::Said(push.error());
    EXPECT_EQ(push->command, FleetCommand::Push);
    EXPECT_EQ(push->stations, (std::vector<std::string>{"st-a", "st-b"}));
    EXPECT_EQ(push->display, "route");
    EXPECT_TRUE(push->allowNew);
    EXPECT_TRUE(push->utc);
    EXPECT_EQ(push->set.prices[0], "1,899");
    EXPECT_FALSE(push->set.prices[1]);  // not given: the station keeps its own
    // "--go=" carries an empty value, which must stay distinct from an option left out: slot 3
    // then holds an empty text, while slot 1 above holds nothing at all.
    const auto blank = ParseFleetOptions({"push", "--all", "--sp98", "1,899", "--go="});
    ASSERT_TRUE(blank) << platform::Said(blank.error());
    EXPECT_EQ(blank->set.prices[3], "");  // given empty: taken off the sign
    EXPECT_EQ(push->mqtt.url, "mqtts://b");
    EXPECT_EQ(push->mqtt.username, "siege");

    auto forget = ParseFleetOptions({"forget", "--station", "st-9"});
    ASSERT_TRUE(forget) << platform::Said(forget.error());
    EXPECT_EQ(forget->command, FleetCommand::Forget);
    // The flag stays down when no --display was typed, so a named display can be told from none.
    EXPECT_FALSE(forget->displayGiven);

    auto status = ParseFleetOptions({"status", "--json"});
    ASSERT_TRUE(status) << platform::Said(status.error());
    EXPECT_TRUE(status->json);
    EXPECT_EQ(ParseFleetOptions({"-V"})->command, FleetCommand::Version);
}

// Each command line must fail to parse, and its message must contain the given fragment. Only the
// fragment is compared, so the rest of the sentence can be reworded without touching the table.
TEST(FleetOptions, RefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // For push, naming neither --station nor --all and naming both get the same refusal: exactly
    // one of them is needed. The bytes C3 A9 are "é" in UTF-8, so that case tests a character
    // outside ASCII in a price.
    const Case cases[] = {
        {{}, "il manque la commande"},
        {{"envoie"},
         "commande inconnue : « envoie » (push, status, forget, proposals, approve ou reject)"},
        {{"approve"}, "approve : donnez la proposition (--proposal)"},
        {{"reject", "--proposal", "3"}, "reject : donnez le motif (--reason)"},
        {{"approve", "--proposal", "0"}, "--proposal : « 0 » n'est pas un numéro"},
        {{"push", "--station", "st-a"}, "aucun prix donné"},
        {{"push", "--sp98", "1,899"}, "soit --station"},
        {{"push", "--all", "--station", "st-a", "--sp98", "1"}, "soit --station"},
        {{"push", "--station", "st/a", "--sp98", "1"}, "--station : « st/a » n'est pas un nom"},
        {{"push", "--station", "a", "--sp98", "1,8\xC3\xA9"}, "caractère que la ligne"},
        {{"push", "--station", "a", "--sp98", "1", "--at", "demain"}, "--at : « demain »"},
        {{"push", "--station", "a", "--sp98", "1", "--wait", "0"}, "--wait : « 0 »"},
        {{"push", "--station", "a", "--sp98", "1", "--json"},
         "--json : option de la commande status"},
        {{"status", "--sp98", "1"}, "--sp98 : option de la commande push"},
        {{"--station", "a", "push"}, "--station : option de la commande push"},
        {{"forget"}, "forget : donnez la station"},
        {{"forget", "--station", "a", "--all"}, "--all : option de la commande push"},
        {{"status", "st-a"}, "argument en trop : « st-a »"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseFleetOptions(c.args);
        // An accepted line has no error to read, so the test stops here and prints the arguments,
        // the cases having no names.
        ASSERT_FALSE(parsed) << ::testing::PrintToString(c.args);
        EXPECT_NE(platform::Said(parsed.error()).find(c.says), std::string::npos)
            << platform::Said(parsed.error());
    }
}

}  // namespace
}  // namespace totem::fleet
