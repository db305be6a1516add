#pragma once
// totem-office's commands. Each returns an OfficeExit; what it made goes to
// `out`, reasons to `err`.
#include <cstdio>

#include "office/office_options.h"
#include "office/settings.h"

namespace totem::office {

int RunUserCommand(const OfficeOptions& o, const OfficeSettings& s, std::FILE* out, std::FILE* err);
int RunAudit(const OfficeOptions& o, const OfficeSettings& s, std::FILE* out, std::FILE* err);
// Until SIGTERM, SIGINT or SIGHUP; its log on stderr.
int RunServe(const OfficeOptions& o, const OfficeSettings& s);

}  // namespace totem::office
