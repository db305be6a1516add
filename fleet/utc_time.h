#pragma once
// Times as they cross the wire: RFC 3339 with an offset in, UTC with
// milliseconds out.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace totem::fleet {

using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

// "2026-12-24T06:00:00+01:00", "2026-12-24T05:00:00.250Z"; nullopt for
// anything else, a missing offset included (a bare local time is ambiguous).
std::optional<UtcTime> ParseRfc3339(std::string_view text);

// "2026-12-24T05:00:00.250Z".
std::string FormatUtc(UtcTime t);

}  // namespace totem::fleet
