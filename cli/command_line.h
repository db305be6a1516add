#pragma once
// The command line of our tools, read with getopt_long as the system's own
// tools read theirs: --opt=value, unique abbreviations, "--", operands and
// short options in clusters. Messages are French, for stderr.
#include <span>
#include <string>
#include <vector>

namespace totem::cli {

struct OptionDef {
    const char* longName;  // without "--"
    char shortName;        // 0 for none
    bool takesValue;
    int id;  // what ParsedOption::id says; the short name when there is one
};

// A command of a tool that has several ("totem-fleet push ..."): its word
// and the options that go with it alone. A command may be a group of
// commands ("totem-office user add ..."): the next word names one of them,
// and the options are those of the group and of that one. A command may
// take one operand ("user add NAME"), before or after its options.
struct CommandDef {
    const char* name;
    std::span<const OptionDef> options;
    int id;
    std::span<const CommandDef> subcommands = {};
    // What the operand is, in French for the message when it is missing
    // ("nom d'utilisateur"); nullptr: the command takes none.
    const char* operand = nullptr;
};

struct ParsedOption {
    int id;
    const OptionDef* def;
    std::string value;  // empty for an option without value
};

struct CommandLine {
    bool ok = false;
    std::vector<ParsedOption> options;  // in the order given
    // The command named, for a tool that has commands; null when the line
    // names none (--help, --version alone), which the tool judges. For a
    // group, the command of the group that was named.
    const CommandDef* command = nullptr;
    const CommandDef* group = nullptr;  // the group it belongs to, if any
    std::string operand;                // the command's operand, when it takes one
    std::string error;                  // when !ok: "option inconnue : --x"...
    // When !ok only because a command word or an operand is missing: every
    // option was read, so a tool may still honour --help.
    bool incomplete = false;
};

// Reads args (without the program name). Operands are refused: none of our
// tools takes one.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionDef> defs);

// A tool with commands: the tool's own options (`defs`) anywhere, then one
// command word (two for a group: "user add") and, after it, that command's
// options and its operand if it takes one, in any order. Other operands are
// refused, and so is an option of another command (naming the command it
// belongs to). A group without its command word and a command without its
// operand are refused as `incomplete`.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                             std::span<const CommandDef> commands);

// "--delay : « abc » n'est pas un nombre de millisecondes": a value refused,
// naming its option as it is spelled in full.
std::string BadValue(const OptionDef& def, const std::string& value, const std::string& why);

// The option's own name for messages: "--port".
std::string OptionName(const OptionDef& def);

}  // namespace totem::cli
