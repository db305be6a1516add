/*
 * Reports that stderr is no journal, whatever the environment holds.
 */
#include "agent/log_target.h"

namespace totem::agent {

bool StderrIsJournal() { return false; }

}  // namespace totem::agent
