#pragma once
// totem-send's record of its exchange in the journal the agent keeps. Built
// with the agent's journal when the build has it (agent/send_journal.cpp),
// without it otherwise (send_journal_none.cpp).
#include <cstdint>
#include <string>

#include "link/link_state.h"

namespace totem::cli {

// Whether this totem-send was built with the journal (SQLite).
bool JournalBuiltIn();

// journal.sqlite in the agent's default state folder; empty when the
// environment gives none.
std::string DefaultJournalPath();

// Stores the exchange `link` has just made (`trace` its lines, `ms` its
// length). Returns "" or why it could not be stored.
std::string RecordSentExchange(const std::string& path, const LinkState& link,
                               const std::string& trace, std::uint32_t ms);

}  // namespace totem::cli
