#include "command_line.h"

#include <getopt.h>

#include <cstring>

namespace totem::cli {

namespace {

// What getopt_long returns for an option: its short name, or past every
// character for a long-only one.
constexpr int kLongOnlyBase = 256;

using Table = std::vector<const OptionDef*>;

int GetoptValue(const OptionDef& s, std::size_t index) {
    return s.shortName != 0 ? s.shortName : kLongOnlyBase + static_cast<int>(index);
}

const OptionDef* ByGetoptValue(const Table& defs, int value) {
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (GetoptValue(*defs[i], i) == value) return defs[i];
    }
    return nullptr;
}

Table TableOf(std::span<const OptionDef> defs) {
    Table t;
    for (const auto& d : defs) t.push_back(&d);
    return t;
}

// The command, other than `except`, whose option `name` (as typed, without
// "--") abbreviates, as it is typed ("audit", "user add"); empty when none
// has it.
std::string OwnerOf(const std::string& name, std::span<const CommandDef> commands,
                    const CommandDef* except, const std::string& prefix = "") {
    for (const auto& c : commands) {
        if (&c == except) continue;
        for (const auto& o : c.options) {
            if (!name.empty() && std::strncmp(o.longName, name.c_str(), name.size()) == 0)
                return prefix + c.name;
        }
        if (const std::string sub = OwnerOf(name, c.subcommands, except, prefix + c.name + " ");
            !sub.empty())
            return sub;
    }
    return {};
}

struct Reading {
    CommandLine line;
    std::size_t operand = 0;            // index in args of the first operand, or args.size()
    std::vector<std::string> operands;  // with `maxOperands`, those found
};

// One pass of getopt_long over `args`. With `stopAtOperand` it ends at the
// first operand (the command word) instead of refusing it; otherwise it
// reads options wherever they are and keeps up to `maxOperands` operands.
Reading ReadOptions(const std::vector<std::string>& args, const Table& defs, bool stopAtOperand,
                    std::span<const CommandDef> commands, const CommandDef* current,
                    std::size_t maxOperands = 0) {
    // getopt_long wants a writable argv with a program name in front.
    std::vector<std::string> storage{"totem"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    // '+': stop at the first operand; ':' back for a missing value, no
    // message of getopt's. Otherwise glibc moves the operands to the end.
    std::string shortOptions = stopAtOperand ? "+:" : ":";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const OptionDef& s = *defs[i];
        if (s.shortName != 0) {
            shortOptions += s.shortName;
            if (s.takesValue) shortOptions += ':';
        }
        longOptions.push_back({s.longName, s.takesValue ? required_argument : no_argument, nullptr,
                               GetoptValue(s, i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    Reading r;
    CommandLine& result = r.line;
    const int argc = static_cast<int>(argv.size() - 1);
    opterr = 0;
    optind = 0;  // glibc: start afresh, whatever an earlier parse left
    for (;;) {
        const int c =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        // The word getopt stopped at, for the messages.
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        const bool longForm = word.rfind("--", 0) == 0;
        if (c == '?' || c == ':') {
            const OptionDef* def = optopt != 0 ? ByGetoptValue(defs, optopt) : nullptr;
            const std::string name = longForm ? word.substr(2, word.find('=') - 2) : "";
            const std::string owner =
                longForm && def == nullptr ? OwnerOf(name, commands, current) : std::string();
            if (c == ':') {
                result.error = (def != nullptr ? OptionName(*def) : word) + " : valeur manquante";
            } else if (def != nullptr && longForm) {
                result.error = OptionName(*def) + " : cette option ne prend pas de valeur";
            } else if (!owner.empty()) {
                result.error = "--" + name + " : option de la commande " + owner +
                               ", à donner après « " + owner + " »";
            } else if (longForm) {
                result.error = "option inconnue ou ambiguë : " + word.substr(0, word.find('='));
            } else {
                result.error = std::string("option inconnue : -") + static_cast<char>(optopt);
            }
            return r;
        }
        const OptionDef* def = ByGetoptValue(defs, c);
        result.options.push_back({def->id, def, optarg != nullptr ? optarg : ""});
    }
    r.operand = static_cast<std::size_t>(optind - 1);
    if (!stopAtOperand) {
        for (int i = optind; i < argc; ++i) r.operands.emplace_back(argv[i]);
        if (r.operands.size() > maxOperands) {
            result.error =
                std::string("argument en trop : \u00ab ") + r.operands[maxOperands] + " \u00bb";
            return r;
        }
    }
    result.ok = true;
    return r;
}

// "show ou send", "add, passwd, remove ou list".
std::string Names(std::span<const CommandDef> commands) {
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += (i == 0                     ? ""
                  : i + 1 == commands.size() ? " ou "
                                             : ", ") +
                 std::string(commands[i].name);
    return names;
}

const CommandDef* Named(const std::string& word, std::span<const CommandDef> commands) {
    for (const auto& c : commands) {
        if (word == c.name) return &c;
    }
    return nullptr;
}

}  // namespace

std::string OptionName(const OptionDef& def) { return std::string("--") + def.longName; }

std::string BadValue(const OptionDef& def, const std::string& value, const std::string& why) {
    return OptionName(def) + " : \u00ab " + value + " \u00bb " + why;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::span<const OptionDef> defs) {
    return ReadOptions(args, TableOf(defs), false, {}, nullptr).line;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const OptionDef> defs,
                             std::span<const CommandDef> commands) {
    Table table = TableOf(defs);
    Reading before = ReadOptions(args, table, true, commands, nullptr);
    if (!before.line.ok || before.operand >= args.size()) return before.line;

    CommandLine result;
    result.options = std::move(before.line.options);
    std::size_t next = before.operand;
    result.command = Named(args[next], commands);
    if (result.command == nullptr) {
        result.error =
            "commande inconnue : \u00ab " + args[next] + " \u00bb (" + Names(commands) + ")";
        return result;
    }
    for (const auto& o : result.command->options) table.push_back(&o);
    ++next;
    if (!result.command->subcommands.empty()) {
        // The group's word, then the options it shares, then its command's.
        result.group = result.command;
        result.command = nullptr;
        const std::vector<std::string> rest(args.begin() + static_cast<long>(next), args.end());
        Reading words = ReadOptions(rest, table, true, commands, result.group);
        result.options.insert(result.options.end(), words.line.options.begin(),
                              words.line.options.end());
        const std::string groupName = result.group->name;
        const auto subs = result.group->subcommands;
        if (!words.line.ok) {
            result.error = std::move(words.line.error);
            return result;
        }
        if (words.operand >= rest.size()) {
            result.error = groupName + " : il manque la commande (" + Names(subs) + ")";
            result.incomplete = true;
            return result;
        }
        result.command = Named(rest[words.operand], subs);
        if (result.command == nullptr) {
            result.error = groupName + " : commande inconnue \u00ab " + rest[words.operand] +
                           " \u00bb (" + Names(subs) + ")";
            return result;
        }
        for (const auto& o : result.command->options) table.push_back(&o);
        next += words.operand + 1;
    }
    // After the command's word: its options and the tool's own, with its
    // operand among them.
    const std::vector<std::string> rest(args.begin() + static_cast<long>(next), args.end());
    const bool takesOperand = result.command->operand != nullptr;
    Reading after = ReadOptions(rest, table, false, commands, result.command, takesOperand ? 1 : 0);
    result.options.insert(result.options.end(), after.line.options.begin(),
                          after.line.options.end());
    if (!after.line.ok) {
        result.error = std::move(after.line.error);
        return result;
    }
    if (takesOperand && after.operands.empty()) {
        const std::string words = result.group
                                      ? std::string(result.group->name) + " " + result.command->name
                                      : std::string(result.command->name);
        result.error = words + " : " + result.command->operand + " manquant";
        result.incomplete = true;
        return result;
    }
    if (takesOperand) result.operand = after.operands.front();
    result.ok = true;
    return result;
}

}  // namespace totem::cli
