#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace totem::cli {

namespace {

// What getopt_long returns for an option: its short name, or past every
// character for a long-only one.
constexpr int kLongOnlyBase = 256;

int GetoptValue(const OptionDef& s, std::size_t index) {
    return s.shortName != 0 ? s.shortName : kLongOnlyBase + static_cast<int>(index);
}

const OptionDef* ByGetoptValue(std::span<const OptionDef> defs, int value) {
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (GetoptValue(defs[i], i) == value) return &defs[i];
    }
    return nullptr;
}

}  // namespace

std::string OptionName(const OptionDef& def) { return std::string("--") + def.longName; }

std::string BadValue(const OptionDef& def, const std::string& value, const std::string& why) {
    return OptionName(def) + " : \u00ab " + value + " \u00bb " + why;
}

bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long* out) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !(base == 16 && hex)) return false;
    }
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, base);
    if (errno != 0 || v > max) return false;
    *out = v;
    return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::span<const OptionDef> defs) {
    // getopt_long wants a writable argv with a program name in front.
    std::vector<std::string> storage{"totem"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string shortOptions = ":";  // ':' back for a missing value, no message of getopt's
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const OptionDef& s = defs[i];
        if (s.shortName != 0) {
            shortOptions += s.shortName;
            if (s.takesValue) shortOptions += ':';
        }
        longOptions.push_back({s.longName, s.takesValue ? required_argument : no_argument, nullptr,
                               GetoptValue(s, i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    CommandLine result;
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
            if (c == ':') {
                const std::string name = def != nullptr ? OptionName(*def) : word;
                result.error = name + " : valeur manquante";
            } else if (def != nullptr && longForm) {
                result.error = OptionName(*def) + " : cette option ne prend pas de valeur";
            } else if (longForm) {
                result.error = "option inconnue ou ambiguë : " + word.substr(0, word.find('='));
            } else {
                result.error = std::string("option inconnue : -") + static_cast<char>(optopt);
            }
            return result;
        }
        const OptionDef* def = ByGetoptValue(defs, c);
        result.options.push_back({def->id, def, optarg != nullptr ? optarg : ""});
    }
    if (optind < argc) {
        result.error = std::string("argument en trop : \u00ab ") + argv[optind] + " \u00bb";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace totem::cli
