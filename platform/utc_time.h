#pragma once
// Times as the API writes them: RFC 3339 with an offset in, UTC out; and
// every text a time is written as, here once.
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

// How much of the clock a text shows; the rest is cut, not rounded.
enum class Precision { Minutes, Seconds, Millis };
// How RFC 3339 writes a zero offset: "Z", or "+00:00" like any other.
enum class UtcMark { Z, Offset };

// `t` as a clock `offset` east of UTC reads it. The offset is written in
// whole minutes; the fields are those of the whole offset.
// "2026-12-24T06:00:00.000+01:00".
std::string FormatRfc3339(Instant t, std::chrono::seconds offset,
                          Precision precision = Precision::Millis, UtcMark utc = UtcMark::Z);
// For a listing's column: "2026-12-24 06:00:00.000 +01:00", the offset
// always written.
std::string FormatSpaced(Instant t, std::chrono::seconds offset);
// For people: "24/12/2026 06:00:00".
std::string FormatDateWords(Instant t, std::chrono::seconds offset,
                            Precision precision = Precision::Seconds);
// "06:00:00".
std::string FormatClockWords(Instant t, std::chrono::seconds offset);

// The system clock, to the millisecond.
Instant SystemNow();

}  // namespace totem::platform
