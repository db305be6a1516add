#pragma once
// Times as people read them: in the machine's zone (TZ), while every time
// kept is UTC.
#include <optional>
#include <string>
#include <string_view>

#include "office/instant.h"

namespace totem::office {

// "24/12/2026 06:00:00", to the second.
std::string FormatLocal(Instant t);
// "2026-12-24T06:00:00+01:00": the same instant for files, with its offset.
std::string FormatLocalIso(Instant t);

// "2026-12-24" (local midnight) or RFC 3339 with an offset.
std::optional<Instant> ParseDateOrTime(std::string_view text);

}  // namespace totem::office
