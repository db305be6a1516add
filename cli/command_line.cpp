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
// "--") abbreviates; null when none has it.
const CommandDef* OwnerOf(const std::string& name, std::span<const CommandDef> commands,
                          const CommandDef* except) {
    for (const auto& c : commands) {
        if (&c == except) continue;
        for (const auto& o : c.options) {
            if (!name.empty() && std::strncmp(o.longName, name.c_str(), name.size()) == 0)
                return &c;
        }
    }
    return nullptr;
}

struct Reading {
    CommandLine line;
    std::size_t operand = 0;  // index in args of the first operand, or args.size()
};

// One pass of getopt_long over `args`. With `stopAtOperand` it ends at the
// first operand (the command word) instead of refusing it.
Reading ReadOptions(const std::vector<std::string>& args, const Table& defs, bool stopAtOperand,
                    std::span<const CommandDef> commands, const CommandDef* current) {
    // getopt_long wants a writable argv with a program name in front.
    std::vector<std::string> storage{"totem"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    // '+': stop at the first operand; ':' back for a missing value, no
    // message of getopt's.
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
            const CommandDef* owner =
                longForm && def == nullptr ? OwnerOf(name, commands, current) : nullptr;
            if (c == ':') {
                result.error = (def != nullptr ? OptionName(*def) : word) + " : valeur manquante";
            } else if (def != nullptr && longForm) {
                result.error = OptionName(*def) + " : cette option ne prend pas de valeur";
            } else if (owner != nullptr) {
                result.error = "--" + name + " : option de la commande " + owner->name +
                               ", à donner après « " + owner->name + " »";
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
    if (!stopAtOperand && optind < argc) {
        result.error = std::string("argument en trop : \u00ab ") + argv[optind] + " \u00bb";
        return r;
    }
    result.ok = true;
    return r;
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
    const Table own = TableOf(defs);
    Reading before = ReadOptions(args, own, true, commands, nullptr);
    if (!before.line.ok || before.operand >= args.size()) return before.line;

    const std::string& word = args[before.operand];
    CommandLine result;
    for (const auto& c : commands) {
        if (word == c.name) result.command = &c;
    }
    if (result.command == nullptr) {
        std::string names;
        for (std::size_t i = 0; i < commands.size(); ++i)
            names += (i == 0                     ? ""
                      : i + 1 == commands.size() ? " ou "
                                                 : ", ") +
                     std::string(commands[i].name);
        result.error = "commande inconnue : \u00ab " + word + " \u00bb (" + names + ")";
        return result;
    }
    // After the command word: its options and the tool's own.
    Table both = own;
    for (const auto& o : result.command->options) both.push_back(&o);
    const std::vector<std::string> rest(args.begin() + static_cast<long>(before.operand) + 1,
                                        args.end());
    Reading after = ReadOptions(rest, both, false, commands, result.command);
    result.ok = after.line.ok;
    result.error = std::move(after.line.error);
    result.options = std::move(before.line.options);
    result.options.insert(result.options.end(), after.line.options.begin(),
                          after.line.options.end());
    return result;
}

}  // namespace totem::cli
