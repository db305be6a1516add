// totem-journal verify: walks the whole hash chain and says whether every
// row follows the one before, or which is the first that does not.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "journal/journal.h"
#include "journal/journal_key.h"
#include "agent/journal_tool/commands.h"
#include "agent/config.h"
#include "cli/command_line.h"
#include "cli/system_text.h"
#include "cli/tool_start.h"

namespace totem::journal_tool {

using namespace totem::agent;

namespace {

// Same scheme as in rapport: letters for options with a short form, numbers from 1000 for the
// rest.
enum Id { kHelp = 'h', kConfig = 'c', kJournal = 1000, kKey };
constexpr cli::OptionDef kSpecs[] = {
    {"journal", 0, true, kJournal},
    {"key", 0, true, kKey},
    {"config", 'c', true, kConfig},
    {"help", 'h', false, kHelp},
};

// 1: the chain is broken; 3: the journal cannot be read (or the output
// was lost), so nothing can be said of it; 4: what could be checked
// follows, but not all could be (no key).
constexpr int kBroken = 1;
constexpr int kUnreadable = 3;
// 2 is not among these: Refuse returns it, for a refused command line or settings that cannot be
// used.
constexpr int kUnchecked = 4;

}  // namespace

// Kept outside the unnamed namespace: the extern declaration in commands.h is what lets other
// files link to this const.
const char* const kCommandsUsage =
    "Sous-commandes :\n"
    "  totem-journal verify [--journal FICHIER | -c FICHIER] [--key FICHIER]\n"
    "      vérifie la chaîne du journal avec sa clé : chaque ligne suit celle\n"
    "      d'avant (code 0), ou la première qui ne suit pas est nommée (code 1) ;\n"
    "      3 : illisible ; 4 : sans la clé, seule la partie sans clé est vérifiée\n"
    "  totem-journal rapport --du JOUR --au JOUR [--display ID] [--station NOM]\n"
    "                        [--pdv ID] [--csv] -o FICHIER [--journal FICHIER]\n"
    "      écrit le rapport de contrôle de la période, en PDF (ou en CSV avec\n"
    "      --csv) : --du et --au sont des jours (2026-12-01), --au compris, en\n"
    "      heure de Paris\n";

// Returns the status as well as printing, so that a caller can end with "return Refuse(...)";
// rapport uses it too.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram, why.c_str(), kProgram);
    return 2;
}

// The first source that applies wins. A path given by --journal is returned without a look at the
// disk or at --config: a wrong one shows when the caller opens it, and is then told by Unreadable.
agent::Result<FoundJournal> FindJournal(const std::string& given, const std::string& config) {
    if (!given.empty()) return FoundJournal{given, {}, {}};
    // Named, the settings must be read; the service's own are looked at
    // only where they are there and readable.
    const std::string settings = config.empty() ? kServiceSettingsFile : config;
    std::ifstream in(settings, std::ios::binary);
    // Only a file named by --config is refused when it does not open. The service's own may be
    // absent or closed to this user, and the search then goes on to the user's state folder.
    if (!settings.empty() && !in && !config.empty())
        return Fail(Code::Refused, config + " : fichier illisible" + cli::SystemError(errno));
    if (!settings.empty() && in) {
        std::ostringstream text;
        text << in.rdbuf();
        const auto agent = ParseConfigText(text.str(), settings);
        // Settings that open must also parse, the service's own included: falling back here would
        // answer for another journal than the one the service writes.
        if (!agent) return tl::unexpected(agent.error());
        return FoundJournal{platform::PathIn(ServiceStateDir(*agent), journal::kJournalFile),
                            agent->stationName,
                            agent->declaration ? agent->declaration->pdvId : std::string()};
    }
    // Reached when neither --journal nor --config was given and the service's settings could not
    // be opened. An empty path means there is no state folder.
    std::string path = journal::DefaultJournalPath();
    if (path.empty())
        return Fail(Code::Refused, "pas de dossier d'état : donnez --journal ou --config");
    return FoundJournal{path, {}, {}};
}

// Asks the system about the path again, after the failed open: if stat fails, its errno gives the
// reason and journalReason is dropped; if the file is there, the journal's own reason is the
// useful one.
std::string Unreadable(const std::string& path, const std::string& journalReason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "journal illisible : " + path + cli::SystemError(errno);
    return "journal illisible : " + journalReason;
}

// Errors that stop the check go to stderr; the findings, a broken chain among them, go to stdout.
// The status is chosen at the very end, once the output is known to have been written.
int RunVerify(const std::vector<std::string>& args) {
    const auto line = cli::ParseCommandLine(args, kSpecs);
    if (!line.ok) return Refuse(line.error);
    std::string given, config;
    journal::JournalOptions options;
    for (const auto& o : line.options) {
        if (o.id == kHelp) {
            std::fputs(
                "usage : totem-journal verify [--journal FICHIER | -c FICHIER] [--key FICHIER]\n"
                "Vérifie la chaîne du journal avec la clé du journal (par défaut son nom\n"
                "en .key, à côté de lui : journal.key). Code de sortie : 0 chaîne intacte ;\n"
                "1 une ligne ne suit pas (elle est nommée) ; 2 ligne de commande refusée ;\n"
                "3 journal illisible ou sortie perdue ; 4 aucune ligne vérifiée ne rompt la\n"
                "chaîne, mais une partie n'a pas pu être vérifiée (clé illisible, journal\n"
                "sans chaîne à clé).\n",
                stdout);
            return cli::FinishOutput(kProgram) ? 0 : kUnreadable;
        }
        if (o.id == kJournal) given = o.value;
        // Without --key the field keeps its default, which the help describes as the key file
        // beside the journal.
        if (o.id == kKey) options.keyFile = o.value;
        if (o.id == kConfig) config = o.value;
    }
    const auto found = FindJournal(given, config);
    if (!found) return Refuse(platform::Said(found.error()));
    const std::string& path = found->path;
    const auto journal = journal::Journal::Open(path, journal::Journal::Mode::Read, options);
    if (!journal) {
        std::fprintf(stderr, "%s : %s\n", kProgram,
                     Unreadable(path, platform::Said(journal.error())).c_str());
        return kUnreadable;
    }
    // An error here means the walk could not be made (status 3). A row that does not follow is no
    // error: it comes back inside the report, as broken.
    const auto report = (*journal)->VerifyChain();
    if (!report) {
        std::fprintf(stderr, "%s : %s : %s\n", kProgram, path.c_str(),
                     platform::Said(report.error()).c_str());
        return kUnreadable;
    }
    // Cast because printf's %lld needs exactly long long, and a 64-bit integer may be a plain long
    // on some platforms.
    const auto rows = static_cast<long long>(report->rows);
    const auto keyedFrom = static_cast<long long>(report->keyedFrom);
    // Broken is tested before unchecked, here and for the status below: a chain that is both is
    // reported as broken.
    if (report->broken) {
        std::printf("chaîne rompue : %s\n", report->broken->what.c_str());
        std::printf("lignes vérifiées avant elle : %lld\n", rows);
    } else if (!report->unchecked.empty()) {
        // Never « intacte » for what was not checked.
        std::printf("chaîne non vérifiée en entier : %s\n", report->unchecked.c_str());
        // keyedFrom is the first keyed place, 0 when there is none. With 101, places 1 to 100 are
        // the part without a key; with 1 there is no such part, and no line is printed for it.
        if (report->keyedFrom == 0) {
            std::printf("partie sans clé : %lld lignes vérifiées, chacune suit celle d'avant\n",
                        rows);
        } else if (report->keyedFrom > 1) {
            std::printf(
                "partie sans clé (places 1 à %lld) : %lld lignes vérifiées, chacune suit "
                "celle d'avant\n",
                keyedFrom - 1, rows);
        }
    } else {
        std::printf("chaîne intacte : %lld lignes vérifiées\n", rows);
        if (report->keyedFrom > 1) {
            std::printf(
                "chaîne à clé à partir de la place %lld ; les places d'avant ont leurs "
                "liens SHA-256 d'avant la clé, couverts par elle\n",
                keyedFrom);
        } else {
            std::printf("chaîne à clé à partir de la place %lld\n", keyedFrom);
        }
    }
    // A partly checked chain still gets its head line; a broken one does not.
    if (!report->broken) {
        std::printf("tête : place %lld, %s\n", static_cast<long long>(report->headPlace),
                    report->headHash.c_str());
    }
    if (report->checkpoints > 0) {
        std::printf("points de contrôle : %lld (%lld lignes retirées par la conservation)\n",
                    static_cast<long long>(report->checkpoints),
                    static_cast<long long>(report->removed));
    }
    for (const std::string& key : report->keys) std::printf("clé publique : %s\n", key.c_str());
    // Tested before the findings: if the output was lost, the status is 3 even for a broken chain,
    // since the reader never saw which row it was.
    if (!cli::FinishOutput(kProgram)) return kUnreadable;
    if (report->broken) return kBroken;
    return report->unchecked.empty() ? 0 : kUnchecked;
}

}  // namespace totem::journal_tool
