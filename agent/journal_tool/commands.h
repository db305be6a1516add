#pragma once
// totem-journal's subcommands: `verify` (the hash chain) and `rapport` (the
// inspection report). Each takes the words after its name and returns the
// exit status.
#include <string>
#include <vector>

#include "agent/error.h"

namespace totem::journal_tool {

inline constexpr const char* kProgram = "totem-journal";

// Lines added to totem-journal's --help.
extern const char* const kCommandsUsage;

int RunVerify(const std::vector<std::string>& args);
int RunReport(const std::vector<std::string>& args);

// A journal, and what the settings it was found from say of the station
// (empty when none were read).
struct FoundJournal {
    std::string path;
    std::string stationName;  // station_name
    std::string pdvId;        // [declaration] pdv_id
};

// The journal named by --journal; else the service's, from the settings
// file named by --config (`config`), or from the service's own when this
// user can read it; else the one in this user's state folder. Refused when
// the settings named cannot be read or there is no state folder.
agent::Result<FoundJournal> FindJournal(const std::string& given, const std::string& config);

// Why the journal at `path` cannot be read, the same words for every
// command: the system's for a file that is not there, else the journal's.
std::string Unreadable(const std::string& path, const std::string& journalReason);
// A refused command line: the reason and the hint, exit status 2.
int Refuse(const std::string& why);

}  // namespace totem::journal_tool
