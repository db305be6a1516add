// totem-journal verify: walks the whole hash chain and says whether every
// row follows the one before, or which is the first that does not.
#include <cstdio>
#include <cstdlib>

#include "agent/journal.h"
#include "agent/journal_tool/commands.h"
#include "agent/state_dir.h"
#include "cli/command_line.h"
#include "cli/tool_start.h"

namespace totem::journal_tool {

using namespace totem::agent;

namespace {

// As in report.cpp, an option without a letter starts at 1000, clear of the character codes.
enum Id { kHelp = 'h', kJournal = 1000 };
constexpr cli::OptionDef kSpecs[] = {
    {"journal", 0, true, kJournal},
    {"help", 'h', false, kHelp},
};

// 1: the chain is broken; 3: the journal cannot be read (or the output
// was lost), so nothing can be said of it.
constexpr int kBroken = 1;
constexpr int kUnreadable = 3;

}  // namespace

const char* const kCommandsUsage =
    "Sous-commandes :\n"
    "  totem-journal verify [--journal FICHIER]\n"
    "      vérifie la chaîne du journal : chaque ligne suit celle d'avant (code 0),\n"
    "      ou la première qui ne suit pas est nommée (code 1) ; 3 : illisible\n"
    "  totem-journal rapport --du JOUR --au JOUR [--display ID] [--station NOM]\n"
    "                        [--pdv ID] [--csv] -o FICHIER [--journal FICHIER]\n"
    "      écrit le rapport de contrôle de la période, en PDF (ou en CSV avec\n"
    "      --csv) : --du et --au sont des jours (2026-12-01), --au compris, en\n"
    "      heure de Paris\n";

// Writes to stderr, so stdout holds no partial result, and returns 2 so that a caller can end with
// "return Refuse(...)".
int Refuse(const std::string& why) {
    std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram, why.c_str(), kProgram);
    return 2;
}

// Prints nothing itself: an empty result means there is no default path either, and RunVerify and
// RunReport each test for it and refuse.
std::string JournalPathOr(const std::string& given) {
    if (!given.empty()) return given;
    return DefaultJournalPath();
}

// A journal that fails its check and a check that could not be made are kept apart: the first is a
// report with its break set (status 1), the second an error (status 3).
int RunVerify(const std::vector<std::string>& args) {
    const auto line = cli::ParseCommandLine(args, kSpecs);
    if (!line.ok) return Refuse(line.error);
    std::string path;
    for (const auto& o : line.options) {
        if (o.id == kHelp) {
            std::fputs(
                "usage : totem-journal verify [--journal FICHIER]\n"
                "Vérifie la chaîne du journal. Code de sortie : 0 chaîne intacte ; 1 une\n"
                "ligne ne suit pas (elle est nommée) ; 2 ligne de commande refusée ;\n"
                "3 journal illisible ou sortie perdue.\n",
                stdout);
            return cli::FinishOutput(kProgram) ? 0 : kUnreadable;
        }
        if (o.id == kJournal) path = o.value;
    }
    path = JournalPathOr(path);
    if (path.empty()) return Refuse("pas de dossier d'état : donnez --journal");
    const auto journal = Journal::Open(path, Journal::Mode::Read);
    if (!journal) {
        std::fprintf(stderr, "%s : %s\n", kProgram, journal.error().reason.c_str());
        return kUnreadable;
    }
    // An error here means the walk could not be finished, so neither "intact" nor "broken" may be
    // printed.
    const auto report = (*journal)->VerifyChain();
    if (!report) {
        std::fprintf(stderr, "%s : %s : %s\n", kProgram, path.c_str(),
                     report.error().reason.c_str());
        return kUnreadable;
    }
    if (report->broken) {
        std::printf("chaîne rompue : %s\n", report->broken->what.c_str());
        // The cast matches %lld on platforms where std::int64_t is long.
        std::printf("lignes vérifiées avant elle : %lld\n", static_cast<long long>(report->rows));
    } else {
        std::printf("chaîne intacte : %lld lignes vérifiées\n",
                    static_cast<long long>(report->rows));
        // For a chain without rows this prints place 0 and the hash the chain starts from.
        std::printf("tête : place %lld, %s\n", static_cast<long long>(report->headPlace),
                    report->headHash.c_str());
    }
    // The two counts differ in scope: checkpoints counts each one read, removed only the rows of
    // those whose signature and count hold.
    if (report->checkpoints > 0) {
        std::printf("points de contrôle : %lld (%lld lignes retirées par la conservation)\n",
                    static_cast<long long>(report->checkpoints),
                    static_cast<long long>(report->removed));
    }
    // Each key appears once, however many checkpoints it signed.
    for (const std::string& key : report->keys) std::printf("clé publique : %s\n", key.c_str());
    // Tested before the verdict is returned: a result that never reached its reader must not end
    // in 0 or 1.
    if (!cli::FinishOutput(kProgram)) return kUnreadable;
    return report->broken ? kBroken : 0;
}

}  // namespace totem::journal_tool
