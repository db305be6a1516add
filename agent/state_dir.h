#pragma once
// Where the agent keeps its state, for the agent and the tools that read or
// write the same journal.
#include <string>

namespace totem::agent {

// $STATE_DIRECTORY (systemd), else $XDG_STATE_HOME/totem, else
// ~/.local/state/totem; empty when none gives an absolute folder.
std::string DefaultStateDir(const char* stateDirectory, const char* xdgStateHome, const char* home);

// journal.sqlite in DefaultStateDir as this process's environment gives it;
// empty when it gives none.
std::string DefaultJournalPath();

}  // namespace totem::agent
