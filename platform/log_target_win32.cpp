#include "platform/log_target.h"

namespace totem::platform {

bool StderrIsJournal() { return false; }

}  // namespace totem::platform
