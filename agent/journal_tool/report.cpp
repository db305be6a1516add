// totem-journal rapport: the inspection report of a period, from the
// journal, as a PDF or a CSV file.
#include <cstdio>
#include <fstream>

#include "journal/journal.h"
#include "agent/journal_tool/commands.h"
#include "report/from_journal.h"
#include "report/report_facts.h"
#include "cli/command_line.h"
#include "cli/tool_start.h"
#include "platform/state_dir.h"
#include "platform/utc_time.h"

namespace totem::journal_tool {

namespace {

// An option with a short form has its letter as id, and the others count up from 1000 (kTo is
// 1001, kDisplay 1002), above the code of any letter, so the two kinds cannot meet.
enum Id { kHelp = 'h', kOutput = 'o', kConfig = 'c', kFrom = 1000, kTo, kDisplay, kStation, kPdv, kCsv, kJournal, kGenerated };
// In each entry: the long name, the short letter (0 for none), whether a value follows, and the id
// that RunReport switches on.
constexpr cli::OptionDef kSpecs[] = {
    {"du", 0, true, kFrom},         {"au", 0, true, kTo},           {"display", 0, true, kDisplay},
    {"station", 0, true, kStation}, {"pdv", 0, true, kPdv},         {"csv", 0, false, kCsv},
    {"output", 'o', true, kOutput}, {"journal", 0, true, kJournal}, {"help", 'h', false, kHelp},
    {"config", 'c', true, kConfig}, {"generated", 0, true, kGenerated},
};

constexpr const char* kUsage =
    "usage : totem-journal rapport --du JOUR --au JOUR [--display ID] [--station NOM]\n"
    "                              [--pdv ID] [--csv] -o FICHIER\n"
    "                              [--journal FICHIER | -c FICHIER] [--generated INSTANT]\n"
    "Écrit le rapport de contrôle de la période : ce que chaque afficheur a montré\n"
    "et de quand à quand, chaque échange manqué et combien de temps l'afficheur est\n"
    "resté faux, les contrôles des prix déclarés, la tête de la chaîne du journal\n"
    "et sa vérification.\n"
    "  --du JOUR, --au JOUR  la période, jours compris (2026-12-01), heure de Paris\n"
    "  --display ID          un seul afficheur (défaut : tous)\n"
    "  --station NOM         le nom de la station, en tête du rapport\n"
    "  --pdv ID              son identifiant dans le flux national des prix\n"
    "  --csv                 en CSV plutôt qu'en PDF\n"
    "  -o, --output FICHIER  le fichier écrit\n"
    "  --journal FICHIER, -c, --config FICHIER  ce journal, ou celui des réglages du\n"
    "                        service donnés (comme totem-journal --help)\n"
    "  --generated INSTANT   l'heure de génération écrite (RFC 3339 ; défaut :\n"
    "                        maintenant)\n"
    "Code de sortie : 0 rapport écrit ; 1 journal illisible ou fichier non écrit ;\n"
    "2 ligne de commande refusée.\n";

// For a well-formed command line whose journal or output file failed: status 1, where Refuse gives
// 2.
int Failed(const std::string& why) {
    std::fprintf(stderr, "%s : %s\n", kProgram, why.c_str());
    return 1;
}

}  // namespace

// Checks the whole command line before it looks for the journal, and touches the output file only
// once the journal has been read: a refusal leaves an existing report as it was.
int RunReport(const std::vector<std::string>& args) {
    const auto line = cli::ParseCommandLine(args, kSpecs);
    if (!line.ok) return Refuse(line.error);
    std::string from, to, output, given, config, generated;
    bool csv = false;
    report::ReportRequest request;
    // An option given twice keeps its last value, and --help ends the command at once, before
    // --du, --au or -o are found missing.
    for (const auto& o : line.options) {
        switch (o.id) {
            case kHelp: std::fputs(kUsage, stdout); return cli::FinishOutput(kProgram) ? 0 : 1;
            case kFrom: from = o.value; break;
            case kTo: to = o.value; break;
            case kDisplay: request.display = o.value; break;
            case kStation: request.station = o.value; break;
            case kPdv: request.pdvId = o.value; break;
            case kCsv: csv = true; break;
            case kOutput: output = o.value; break;
            case kJournal: given = o.value; break;
            case kConfig: config = o.value; break;
            case kGenerated: generated = o.value; break;
        }
    }
    if (from.empty() || to.empty()) return Refuse("rapport : donnez --du et --au");
    if (output.empty()) return Refuse("rapport : donnez le fichier à écrire (-o)");
    const auto period = report::ParisDays(from, to);
    if (!period) {
        return Refuse("rapport : « " + from + " » à « " + to +
                      " » n'est pas une période de jours (2026-12-01 à 2026-12-31)");
    }
    request.from = period->first;
    request.to = period->second;
    // The clock's time is wrapped in an optional so that both branches have one type; it always
    // holds a value, so the test below can fail only for a --generated that does not parse.
    auto now = generated.empty() ? std::optional(platform::SystemNow())
                                 : platform::ParseRfc3339(generated);
    if (!now) {
        return Refuse("rapport : « " + generated +
                      " » n'est pas une date RFC 3339 avec son décalage");
    }
    const auto found = FindJournal(given, config);
    if (!found) return Refuse(platform::Said(found.error()));
    // The settings the journal was found from name the station, unless the
    // command line does.
    if (request.station.empty()) request.station = found->stationName;
    // FindJournal leaves both fields empty when it read no settings, as with --journal; the report
    // then has just what --station and --pdv gave.
    if (request.pdvId.empty()) request.pdvId = found->pdvId;
    const std::string& path = found->path;
    const auto journal = journal::Journal::Open(path, journal::Journal::Mode::Read);
    if (!journal) return Failed(Unreadable(path, platform::Said(journal.error())));
    // The generation time is cut to the whole second: 10:15:42.9 becomes 10:15:42.
    const auto data = report::ReportFromJournal(
        **journal, request, std::chrono::floor<std::chrono::seconds>(*now));
    // An empty report is still written, and the status stays 0; the reason goes to stderr as a
    // warning.
    if (const auto nothing = report::NothingToReport(data)) {
        std::fprintf(stderr, "%s : rien à rapporter : %s\n", kProgram, nothing->c_str());
    }
    if (csv) {
        // The name is UTF-8, as every argument: on Windows too.
        std::ofstream out(platform::PathOfUtf8(output), std::ios::binary | std::ios::trunc);
        // A failed open needs no test of its own: it leaves the stream in error, the write does
        // nothing, and the check after close() reports it.
        out << report::RenderReportCsv(data);
        // Closed before the test because the last buffered bytes are written here: a full disk may
        // show only now.
        out.close();
        if (!out) return Failed(output + " : fichier non écrit");
    } else {
        const auto written = report::RenderReportPdf(data, platform::PathOfUtf8(output));
        if (!written) return Failed(platform::Said(written.error()));
    }
    // The report is written by now, so a chain that is broken or not wholly checked changes the
    // warning, not the status. A script that needs the answer as a status runs verify, which
    // returns 1 or 4 for these cases.
    if (!data.chain.verified) {
        std::fprintf(stderr, "%s : attention, chaîne du journal %s : %s\n", kProgram,
                     data.chain.altered ? "rompue" : "non vérifiée en entier",
                     data.chain.detail.c_str());
    }
    return 0;
}

}  // namespace totem::journal_tool
