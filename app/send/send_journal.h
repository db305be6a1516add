#pragma once
// totem-send's record of its exchange in the journal the agent keeps. Built
// with the journal library when the build has it (send_journal.cpp), without
// it otherwise (send_journal_none.cpp).
#include <cstdint>
#include <string>

#include "link/link_state.h"

namespace totem::cli {

// Whether this totem-send was built with the journal (SQLite).
bool JournalBuiltIn();

// Stores the exchange `link` has just made (`trace` its lines, `ms` its
// length) in the journal at `journalPath`, or when empty in journal.sqlite of
// the agent's default state folder. Returns "" or why it could not be stored.
std::string RecordSentExchange(const std::string& journalPath, const LinkState& link,
                               const std::string& trace, std::uint32_t ms);

}  // namespace totem::cli
