#pragma once
// Head office's secret files and the documented step that makes each: one
// that is missing is named with the command that writes it, so that a
// first start says what to do instead of only « absent ».
#include <functional>
#include <string>

#include "office/error.h"
#include "office/settings.h"

namespace totem::office {

// Where the package puts the setup's steps.
inline constexpr const char* kSetupGuide = "/usr/share/doc/totem-prix-fleet/siege.md";

// The step that makes the file at `path`, in French: for a copy systemd
// hands the service (/run/credentials/UNIT/NAME), the file LoadCredential=
// copies it from and the command that writes that one; else the guide.
std::string StepThatMakes(const std::string& path);

// Every file the settings name that the service reads at its start (the
// broker's password, the TLS certificate and key, the webhook's secret, the
// metrics token; not the users file, which may be empty or not there yet):
// the first one that is not there, as « PATH : absent » and its step.
// `lookUp` gives the errno of looking a path up (0: it is there). Under
// /run/credentials/, EACCES is absent too: systemd hides that folder from a
// service it handed no credential.
Result<void> CheckFilesPresent(const OfficeSettings& s,
                               const std::function<int(const std::string&)>& lookUp);

}  // namespace totem::office
