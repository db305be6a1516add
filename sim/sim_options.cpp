/*
 * Turns the arguments of totem-sim into a script of replies, a port name and two flags, or into a
 * single message in French. ParseCommandLine matches the words against kSpecs, then one pass over
 * its result checks the values and fills SimOptions. The first bad value ends that pass through
 * Refused, so a caller gets options or an error, not both. The delay is spread over the replies
 * only after the pass, once the script is complete.
 */
#include "sim_options.h"

#include <limits>

#include "border/number.h"
#include "cli/command_line.h"
#include "link/port_names.h"

namespace totem::sim {

// A const at namespace scope is private to its file by default; the extern declaration in
// sim_options.h is what lets main link to this one.
const char* const kSimUsage =
    "usage : totem-sim [--as comN] [--silence] [--nak-enq] [--nak-once] [--nak-twice]\n"
    "                  [--reply-byte HEX] [--delay MS] [--hangup]\n"
    "        totem-sim -h | -V\n"
    "Joue l'afficheur de prix sur un pseudo-terminal et affiche chaque échange.\n"
    "  --as comN         relie le pseudo-terminal au nom comN (dossier des ports)\n"
    "  --silence         ne répond rien à ENQ\n"
    "  --nak-enq         répond NAK à ENQ\n"
    "  --nak-once        refuse le premier bloc (NAK), accepte le second\n"
    "  --nak-twice       refuse les deux blocs\n"
    "  --reply-byte HEX  répond cet octet au bloc (ni ACK ni NAK)\n"
    "  --delay MS        attend MS millisecondes (0 à 60000) avant chaque réponse\n"
    "  --hangup          coupe la ligne après ENQ\n"
    "  -h, --help        affiche cette aide\n"
    "  -V, --version     affiche la version\n"
    "Code de sortie : 0 arrêté par Ctrl+C ou un signal ; 1 pas de pseudo-terminal,\n"
    "ou le nom comN n'a pas pu être pris ; 2 ligne de commande refusée.\n";

namespace {

// The usage text and the refusal message below spell this limit out by hand: change all three
// together.
constexpr unsigned long kMaxDelayMs = 60000;

// Options with a letter use it as their id; the long-only ones count up from 1000, beyond any
// char, so a new letter cannot collide with them.
enum Id {
    kHelp = 'h',
    kVersion = 'V',
    kAs = 1000,
    kSilence,
    kNakEnq,
    kNakOnce,
    kNakTwice,
    kReplyByte,
    kDelay,
    kHangUp,
};

constexpr cli::OptionDef kSpecs[] = {
    {"as", 0, true, kAs},
    {"silence", 0, false, kSilence},
    {"nak-enq", 0, false, kNakEnq},
    {"nak-once", 0, false, kNakOnce},
    {"nak-twice", 0, false, kNakTwice},
    {"reply-byte", 0, true, kReplyByte},
    {"delay", 0, true, kDelay},
    {"hangup", 0, false, kHangUp},
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
};

ParsedSimOptions Refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ParsedSimOptions ParseSimOptions(const std::vector<std::string>& args) {
    const cli::CommandLine line = cli::ParseCommandLine(args, kSpecs);
    if (!line.ok) return Refused(line.error);
    SimOptions o;
    // Kept aside until the loop ends, so that "--delay 200 --nak-once" and "--nak-once --delay
    // 200" give the same script.
    std::uint32_t delay = 0;
    for (const auto& [id, def, value] : line.options) {
        switch (id) {
            case kAs:
                if (!ComNumber(value))
                    return Refused(cli::BadValue(*def, value, "n'est pas un nom com1 à com255"));
                o.alias = value;
                break;
            // The ENQ options share one field and the block options one list: within each group
            // the last one given wins, while one of each can be combined.
            case kSilence: o.script.toEnq.kind = Reply::Silence; break;
            case kNakEnq: o.script.toEnq.kind = Reply::Nak; break;
            case kHangUp: o.script.toEnq.kind = Reply::HangUp; break;
            case kNakOnce: o.script.toBlocks = {{Reply::Nak}}; break;
            case kNakTwice: o.script.toBlocks = {{Reply::Nak}, {Reply::Nak}}; break;
            case kReplyByte: {
                // Base 16 with a ceiling of 0xFF: "1F" gives 31, and the cast to a byte below
                // loses nothing.
                const auto n = border::ParseNumber(value, 0xFF, 16);
                if (!n)
                    return Refused(
                        cli::BadValue(*def, value, "n'est pas un octet en hexadécimal (00 à FF)"));
                o.script.toBlocks = {{Reply::Byte, static_cast<std::uint8_t>(*n)}};
                break;
            }
            case kDelay: {
                // Parsed with the widest limit so that 60001 is told it is too long, not that it
                // is no number.
                const auto n =
                    border::ParseNumber(value, std::numeric_limits<std::uint64_t>::max());
                if (!n)
                    return Refused(
                        cli::BadValue(*def, value, "n'est pas un nombre de millisecondes"));
                if (*n > kMaxDelayMs)
                    return Refused(
                        cli::BadValue(*def, value, "dépasse 60000 millisecondes (une minute)"));
                delay = static_cast<std::uint32_t>(*n);
                break;
            }
            // Help does not end the loop: a bad value elsewhere on the line is still refused.
            case kHelp: o.help = true; break;
            case kVersion: o.version = true; break;
        }
    }
    o.script.toEnq.delayMs = delay;
    // Without a block option, two default replies are put in, so the delay has entries to go on.
    if (o.script.toBlocks.empty()) o.script.toBlocks = {{}, {}};
    for (auto& r : o.script.toBlocks) r.delayMs = delay;
    return {o, {}};
}

}  // namespace totem::sim
