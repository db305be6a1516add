#pragma once
// The agent's log: one line per event on stderr, which journald keeps.
#include <string>

namespace totem::agent {

void LogLine(const std::string& line);

}  // namespace totem::agent
