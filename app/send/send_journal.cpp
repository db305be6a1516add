// totem-send's exchanges, in the agent's journal (the journal library).
#include "app/send/send_journal.h"

#include <filesystem>

#include "journal/journal.h"
#include "journal/outcome.h"
#include "cli/system_text.h"
#include "platform/utc_time.h"

namespace totem::cli {

bool JournalBuiltIn() { return true; }

std::string RecordSentExchange(const std::string& journalPath, const LinkState& link,
                               const std::string& trace, std::uint32_t ms) {
    // An empty argument selects the library's default path; that too may come back empty, and then
    // the exchange goes unrecorded and the returned text says so.
    const std::string path = journalPath.empty() ? journal::DefaultJournalPath() : journalPath;
    if (path.empty()) return "pas de dossier d'état (--journal FICHIER)";
    const auto folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A folder that already exists is no error here, and a bare file name has no folder to make,
    // so ec stays clear in both cases.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return folder.string() + " : dossier impossible à créer" + SystemError(ec.value());
    const auto journal = journal::Journal::Open(path);
    if (!journal) return platform::Said(journal.error());
    // The exchange is dated by going back its length from the present, so this has to run right
    // after it: with ms = 1500 at 12:00:10, the time passed is 12:00:08.5.
    journal::ExchangeRecord r =
        journal::RecordOf(link, trace, platform::SystemNow() - std::chrono::milliseconds(ms), ms);
    r.source = "totem-send";
    // Written before the tool goes on, or said: nothing is kept for later.
    const auto written = (*journal)->AddExchange(r, std::nullopt, journal::Journal::Keep::OrRefuse);
    return written ? std::string() : platform::Said(written.error());
}

}  // namespace totem::cli
