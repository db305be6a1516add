// totem-send's exchanges, in the agent's journal.
#include "app/send/send_journal.h"

#include <cstdlib>
#include <filesystem>

#include "agent/config.h"
#include "agent/journal.h"
#include "agent/outcome.h"
#include "agent/utc_time.h"

namespace totem::cli {

bool JournalBuiltIn() { return true; }

// Empty when no state folder can be worked out from the environment.
std::string DefaultJournalPath() {
    const std::string dir = agent::DefaultStateDir(
        std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    return dir.empty() ? std::string() : dir + "/" + agent::kJournalFile;
}

// Returns an empty string on success, otherwise the reason the exchange was not recorded.
std::string RecordSentExchange(const std::string& path, const LinkState& link,
                               const std::string& trace, std::uint32_t ms) {
    const auto folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has no parent folder, so there is nothing to create. A folder that already
    // exists is no error.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return folder.string() + " : " + ec.message();
    std::string error;
    const auto journal = agent::Journal::Open(path, &error);
    if (!journal) return error;
    const agent::ExchangeOutcome outcome = agent::DescribeExchange(link);
    agent::ExchangeRecord r;
    // Called once the exchange is over, so its start is now less its duration: 1500 ms puts it a
    // second and a half back.
    r.at = agent::SystemNowMs() - ms;
    // The name in `portName` serves only when the link holds no device.
    r.port = link.port.device.empty() ? link.portName : link.port.device;
    r.payload = link.payload;
    r.result = outcome.result;
    r.diagnosis = outcome.diagnosis;
    r.message = outcome.message;
    r.durationMs = ms;
    r.trace = trace;
    r.source = "totem-send";
    if (!journal->AddExchange(r)) return journal->LastError();
    return {};
}

}  // namespace totem::cli
