#pragma once
// Telling the service manager how we are: READY=1 once the service serves,
// STATUS=… as what it serves changes, STOPPING=1 when it stops. Under systemd
// (Type=notify) the datagram goes to $NOTIFY_SOCKET; with no manager to
// tell, nothing is sent.
#include <string>

namespace totem::platform {

// `state`: newline-separated assignments, "READY=1\nSTATUS=…". False when a
// manager was named but could not be told.
bool NotifyServiceManager(const std::string& state);

}  // namespace totem::platform
