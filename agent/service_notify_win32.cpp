#include "agent/service_notify.h"

namespace totem::agent {

// The Windows service control manager is told through the service's own
// handler, not here.
bool NotifyServiceManager(const std::string&) { return true; }

}  // namespace totem::agent
