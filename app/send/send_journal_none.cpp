// A build without the journal library (no SQLite): totem-send says so
// instead of recording.
#include "send_journal.h"

namespace totem::cli {

bool JournalBuiltIn() { return false; }

std::string RecordSentExchange(const std::string&, const LinkState&, const std::string&,
                               std::uint32_t) {
    return {};
}

}  // namespace totem::cli
