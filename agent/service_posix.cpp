/*
 * Stands in for the service functions where Windows' service manager does not exist: installing
 * and uninstalling fail with the systemd command to use, and RunAsService reports no manager,
 * which its caller refuses.
 */
#include "agent/service.h"

namespace totem::agent {

namespace {

const char* const kSystemd =
    "sous Linux, le service est l'unité systemd totem-agent.service : "
    "systemctl enable --now totem-agent";

}  // namespace

int RunAsService(const ServiceBody&, bool* underManager) {
    *underManager = false;
    return 0;
}

Result<std::string> InstallService(const std::string&, const std::string&) {
    return Fail(Code::Service, kSystemd);
}

Result<std::string> UninstallService() { return Fail(Code::Service, kSystemd); }

void OpenServiceLog(const std::string&) {}

std::string OwnProgramPath() { return {}; }

}  // namespace totem::agent
