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
// and the options that go with it alone.
struct CommandDef {
    const char* name;
    std::span<const OptionDef> options;
    int id;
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
    // names none (--help, --version alone), which the tool judges.
    const CommandDef* command = nullptr;
    std::string error;  // when !ok: "option inconnue : --x"...
};

// Reads args (without the program name). Operands are refused: none of our
// tools takes one.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionDef> defs);

// A tool with commands: the tool's own options (`defs`) anywhere, then one
// command word and, after it, that command's options. Operands other than
// the command word are refused, and so is an option of another command
// (naming the command it belongs to).
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                             std::span<const CommandDef> commands);

// "--delay : « abc » n'est pas un nombre de millisecondes": a value refused,
// naming its option as it is spelled in full.
std::string BadValue(const OptionDef& def, const std::string& value, const std::string& why);

// The option's own name for messages: "--port".
std::string OptionName(const OptionDef& def);

}  // namespace totem::cli
