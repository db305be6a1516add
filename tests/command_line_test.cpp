// The shared command-line reader of every tool: a tool's own options, and
// for a tool with commands, the command word and its options after it.
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace totem::cli {
namespace {

enum { kVerbose = 'v', kFile = 256, kJson, kStation, kAll };

constexpr OptionDef kToolOptions[] = {{"verbose", 'v', false, kVerbose}, {"file", 0, true, kFile}};
constexpr OptionDef kShowOptions[] = {{"json", 0, false, kJson}};
constexpr OptionDef kSendOptions[] = {{"station", 0, true, kStation}, {"all", 0, false, kAll}};
constexpr CommandDef kCommands[] = {{"show", kShowOptions, 1}, {"send", kSendOptions, 2}};

std::string Read(const std::vector<std::string>& args) {
    const CommandLine line = ParseCommandLine(args, kToolOptions, kCommands);
    if (!line.ok) return "! " + line.error;
    std::string out = line.command ? line.command->name : "-";
    for (const auto& o : line.options) out += " " + OptionName(*o.def) + "=" + o.value;
    return out;
}

TEST(CommandLineWithCommands, ReadsEachPartWhereItBelongs) {
    struct Case {
        std::vector<std::string> args;
        std::string read;
    };
    const Case cases[] = {
        {{"--file", "f", "send", "--station", "a", "--station=b", "--all"},
         "send --file=f --station=a --station=b --all="},
        // The tool's own options also after the command word, abbreviated too.
        {{"show", "--js", "-v", "--file=g"}, "show --json= --verbose= --file=g"},
        {{"-v"}, "- --verbose="},
        {{}, "-"},
        {{"--", "show"}, "show"},
        {{"envoie"}, "! commande inconnue : « envoie » (show ou send)"},
        {{"show", "extra"}, "! argument en trop : « extra »"},
        {{"show", "send"}, "! argument en trop : « send »"},
        // A command's option elsewhere is named with the command it belongs to.
        {{"--json", "show"}, "! --json : option de la commande show, à donner après « show »"},
        {{"send", "--json"}, "! --json : option de la commande show, à donner après « show »"},
        {{"show", "--nope"}, "! option inconnue ou ambiguë : --nope"},
        {{"send", "--station"}, "! --station : valeur manquante"},
        {{"show", "--json=1"}, "! --json : cette option ne prend pas de valeur"},
        {{"-x", "show"}, "! option inconnue : -x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.args), c.read) << ::testing::PrintToString(c.args);
}

TEST(CommandLineWithoutCommands, StillRefusesEveryOperand) {
    const CommandLine line = ParseCommandLine({"-v", "show"}, kToolOptions);
    EXPECT_FALSE(line.ok);
    EXPECT_EQ(line.error, "argument en trop : « show »");
    // A parse after one with commands starts afresh.
    EXPECT_EQ(Read({"send", "--all"}), "send --all=");
    EXPECT_TRUE(ParseCommandLine({"--file", "x", "-v"}, kToolOptions).ok);
}

}  // namespace
}  // namespace totem::cli
