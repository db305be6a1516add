// totem-journal: lists the exchanges in the journal that totem-agent and
// totem-send keep, newest first: in the station's local time and in words
// for the reader, in UTC and codes for programs (--csv).
#include <cerrno>
#include <cstdio>

#include "agent/config.h"
#include "journal/journal.h"
#include "journal/journal_csv.h"
#include "agent/journal_tool/commands.h"
#include "border/number.h"
#include "cli/command_line.h"
#include "cli/system_text.h"
#include "cli/tool_start.h"
#include "platform/local_time.h"
#include "platform/utc_time.h"

namespace {

using namespace totem;
using namespace totem::agent;

constexpr const char* kProgram = "totem-journal";

const char* const kUsage =
    "usage : totem-journal [--since DATE] [--display ID] [--limit N] [--utc | --csv]\n"
    "                      [--journal FICHIER | -c FICHIER]\n"
    "        totem-journal -h | -V\n"
    "Liste les échanges avec les afficheurs, du plus récent au plus ancien.\n"
    "  --since DATE        à partir de cette date (RFC 3339, par exemple\n"
    "                      2026-12-24T06:00:00+01:00)\n"
    "  --display ID        d'un seul afficheur\n"
    "  --limit N           N échanges au plus (défaut 100)\n"
    "  --utc               les heures en UTC (défaut : l'heure locale de la station)\n"
    "  --csv               en CSV, avec une ligne d'en-tête : heures en UTC, résultats\n"
    "                      et diagnostics en codes, pour les programmes\n"
    "  --journal FICHIER   ce journal (défaut : journal.sqlite du dossier d'état de\n"
    "                      totem-agent : $STATE_DIRECTORY, $XDG_STATE_HOME/totem ou\n"
    "                      ~/.local/state/totem ; le journal du service, d'après\n"
    "                      /etc/totem/agent.toml, s'il est lisible)\n"
    "  -c, --config FICHIER  le journal du service d'après ces réglages (state_dir,\n"
    "                      défaut /var/lib/totem)\n"
    "  -h, --help          affiche cette aide\n"
    "  -V, --version       affiche la version\n"
    "Code de sortie : 0 liste écrite ; 1 journal illisible ou sortie perdue ;\n"
    "2 ligne de commande refusée.\n";

// Short options use their letter as id. Those with only a long name count up from 1000, beyond any
// character, so the two kinds cannot collide: kDisplay is 1001 and kUtc 1005.
enum Id { kHelp = 'h', kVersion = 'V', kConfig = 'c', kSince = 1000, kDisplay, kLimit, kCsv, kJournal, kUtc };

// Each entry gives the long name, the short letter or 0, whether a value follows, and the id that
// main switches on.
constexpr cli::OptionDef kSpecs[] = {
    {"since", 0, true, kSince},        {"display", 0, true, kDisplay}, {"limit", 0, true, kLimit},
    {"csv", 0, false, kCsv},           {"journal", 0, true, kJournal}, {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion}, {"utc", 0, false, kUtc},
    {"config", 'c', true, kConfig},
};

int Refuse(const std::string& why) {
    std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram, why.c_str(), kProgram);
    return 2;
}

// "2026-12-24 06:00:00.000 +01:00", in the zone of the station (TZ, else
// /etc/localtime).
std::string FormatLocal(platform::Instant at) {
    // When the local offset cannot be found the time is shown in UTC, so the line is still
    // printed.
    const auto offset = platform::LocalOffset(at);
    if (!offset) return platform::FormatUtc(at);
    return platform::FormatSpaced(at, *offset);
}

// The journal's result codes, as a reader says them.
std::string ResultWords(const std::string& code) {
    if (code == "acknowledged") return "acquitté";
    if (code == "not_acknowledged") return "non acquitté";
    if (code == "port_unavailable") return "port indisponible";
    if (code == "payload_refused") return "trame refusée";
    // A code without words here is shown as it is, so a new result code stays visible.
    return code;
}

// Pads to `width` characters as they show, not bytes: "é" is two bytes.
std::string Pad(std::string text, std::size_t width) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, and these are not
    // counted. "acquitté" is 9 bytes but 8 characters, so a width of 18 adds 10 spaces. A text
    // wider than the column is kept whole.
    std::size_t shown = 0;
    for (const char c : text) shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (shown < width) text.append(width - shown, ' ');
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    cli::StartTool();
    const std::vector<std::string> args = cli::ToolArguments(argc, argv);
    if (!args.empty()) {
        // The commands are recognised only as the first argument, before any option is parsed.
        // They get the arguments after their name, and their return value is the exit code.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (args[0] == "verify") return journal_tool::RunVerify(rest);
        if (args[0] == "rapport") return journal_tool::RunReport(rest);
    }
    const auto line = cli::ParseCommandLine(args, kSpecs);
    if (!line.ok) return Refuse(line.error);
    journal::ExchangeQuery q;
    bool csv = false;
    bool utc = false;
    std::string given, config;
    // Options are taken in the order given: a repeated one replaces the earlier value, and help or
    // version ends the program at once, unless an earlier option was refused.
    for (const auto& o : line.options) {
        switch (o.id) {
            case kHelp:
                std::fputs(kUsage, stdout);
                std::fputs(journal_tool::kCommandsUsage, stdout);
                return cli::FinishOutput(kProgram) ? 0 : 1;
            case kVersion: cli::PrintVersion(kProgram); return cli::FinishOutput(kProgram) ? 0 : 1;
            case kSince:
                q.since = platform::ParseRfc3339(o.value);
                if (!q.since)
                    return Refuse(cli::BadValue(*o.def, o.value,
                                                "n'est pas une date RFC 3339 avec son décalage"));
                break;
            case kDisplay: q.display = o.value; break;
            case kLimit: {
                // Zero is refused apart, since a list of no lines would say nothing. The upper
                // bound of 1000000 keeps the cast to int below within range.
                const auto n = border::ParseNumber(o.value, 1'000'000);
                if (!n || *n == 0) {
                    return Refuse(
                        cli::BadValue(*o.def, o.value, "n'est pas un nombre de 1 à 1000000"));
                }
                q.limit = static_cast<int>(*n);
                break;
            }
            case kCsv: csv = true; break;
            case kUtc: utc = true; break;
            case kJournal: given = o.value; break;
            case kConfig: config = o.value; break;
        }
    }
    // Both choices are handed over, empty when not given; a failure here counts as a refused
    // command line, code 2.
    const auto found = journal_tool::FindJournal(given, config);
    if (!found) return Refuse(platform::Said(found.error()));
    const std::string& path = found->path;
    // Opened for reading, since this tool only lists. A journal that cannot be opened gives code
    // 1, unlike the refusals above, because the command line itself was accepted.
    const auto journal = journal::Journal::Open(path, journal::Journal::Mode::Read);
    if (!journal) {
        std::fprintf(stderr, "%s : %s\n", kProgram,
                     journal_tool::Unreadable(path, platform::Said(journal.error())).c_str());
        return 1;
    }
    const auto exchanges = (*journal)->Exchanges(q);
    // The CSV is made from the records as they are, so --utc changes nothing here.
    if (csv) {
        std::fputs(journal::ExchangesCsv(exchanges).c_str(), stdout);
    } else {
        for (const journal::ExchangeRecord& e : exchanges) {
            // An exchange without a display is shown under its source, so that the column is not
            // left empty.
            const std::string who = e.display.empty() ? e.source : e.display;
            // printf counts bytes in its widths, so the two columns that may hold accents go
            // through Pad instead. The message comes last because its length varies and nothing
            // has to line up after it.
            std::printf("%s  %s %s %-45s %5lld ms  %s\n",
                        (utc ? platform::FormatUtc(e.at) : FormatLocal(e.at)).c_str(),
                        Pad(who, 12).c_str(), Pad(ResultWords(e.result), 18).c_str(),
                        e.payload.c_str(), static_cast<long long>(e.durationMs), e.message.c_str());
        }
    }
    // Output that could not be written, to a full disk for example, turns a finished list into
    // code 1.
    return cli::FinishOutput(kProgram) ? 0 : 1;
}
