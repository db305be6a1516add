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

// A group of commands ("user add NAME"): the group's word, its command's
// word, then that command's options and its operand in any order.
enum { kRole = 300, kUsers };
constexpr OptionDef kGroupOptions[] = {{"users", 0, true, kUsers}};
constexpr OptionDef kAddOptions[] = {{"role", 0, true, kRole}};
constexpr CommandDef kUserCommands[] = {{"add", kAddOptions, 11, {}, "nom"}, {"list", {}, 12}};
constexpr CommandDef kGrouped[] = {{"user", kGroupOptions, 10, kUserCommands},
                                   {"show", kShowOptions, 1}};

std::string ReadGrouped(const std::vector<std::string>& args) {
    const CommandLine line = ParseCommandLine(args, kToolOptions, kGrouped);
    std::string out = line.ok ? "" : (line.incomplete ? "? " : "! ") + line.error + " |";
    out += line.group ? std::string(line.group->name) + " " : "";
    out += line.command ? line.command->name : "-";
    if (!line.operand.empty()) out += " [" + line.operand + "]";
    for (const auto& o : line.options) out += " " + OptionName(*o.def) + "=" + o.value;
    return out;
}

TEST(CommandLineWithGroups, ReadsTheWordsTheOperandAndTheOptionsInAnyOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string read;
    };
    const Case cases[] = {
        {{"user", "add", "paul", "--role", "auteur"}, "user add [paul] --role=auteur"},
        {{"-v", "user", "--users=f", "add", "--role=x", "paul", "--file", "g"},
         "user add [paul] --verbose= --users=f --role=x --file=g"},
        {{"user", "list", "--users", "f"}, "user list --users=f"},
        {{"show", "--json"}, "show --json="},
        // What is missing is said, the options read so far kept (for --help).
        {{"user", "add", "-v"}, "? user add : nom manquant |user add --verbose="},
        {{"user", "--users", "f"},
         "? user : il manque la commande (add ou list) |user - --users=f"},
        {{"user", "del", "paul"}, "! user : commande inconnue « del » (add ou list) |user -"},
        {{"user", "add", "paul", "pierre"}, "! argument en trop : « pierre » |user add"},
        {{"user", "list", "paul"}, "! argument en trop : « paul » |user list"},
        // An option of another command names it by its words.
        {{"user", "list", "--role", "x"},
         "! --role : option de la commande user add, à donner après « user add » |user list"},
        {{"show", "--users", "f"},
         "! --users : option de la commande user, à donner après « user » |show"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadGrouped(c.args), c.read) << ::testing::PrintToString(c.args);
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
