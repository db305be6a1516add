#pragma once
// Times as the API writes them: RFC 3339 with an offset in, UTC out.
#include <optional>
#include <string>
#include <string_view>

#include "platform/time_types.h"

namespace totem::platform {

// "2026-12-24T06:00:00+01:00" → the same instant. The offset (Z or ±hh:mm)
// is required: a time without one would mean the server's zone.
std::optional<Instant> ParseRfc3339(std::string_view text);

// The same, with the offset it was written with (0 for Z).
struct ZonedInstant {
    Instant at;
    std::chrono::minutes offset;
};
std::optional<ZonedInstant> ParseRfc3339Zoned(std::string_view text);

// "2026-12-24T05:00:00.000Z".
std::string FormatUtc(Instant t);

// The system clock, to the millisecond.
Instant SystemNow();

}  // namespace totem::platform
