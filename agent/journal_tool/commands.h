#pragma once
// totem-journal's subcommands: `verify` (the hash chain) and `rapport` (the
// inspection report). Each takes the words after its name and returns the
// exit status.
#include <string>
#include <vector>

namespace totem::journal_tool {

inline constexpr const char* kProgram = "totem-journal";

// Lines added to totem-journal's --help.
extern const char* const kCommandsUsage;

int RunVerify(const std::vector<std::string>& args);
int RunReport(const std::vector<std::string>& args);

// The journal named by --journal, or the agent's; empty, with a refusal
// printed, when there is none.
std::string JournalPathOr(const std::string& given);
// A refused command line: the reason and the hint, exit status 2.
int Refuse(const std::string& why);

}  // namespace totem::journal_tool
