#include "platform/service_notify.h"

namespace totem::platform {

// The Windows service control manager is told through the service's own
// handler, not here.
bool NotifyServiceManager(const std::string&) { return true; }

}  // namespace totem::platform
