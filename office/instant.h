#pragma once
// Instants head office keeps and shows: wall-clock UTC to the millisecond.
// Delays (retries, waits) are steady_clock durations, never these.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace totem::office {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// The agent's and the messages' UTC milliseconds, at the border.
inline Instant FromUtcMs(std::int64_t ms) { return Instant(std::chrono::milliseconds(ms)); }
inline std::int64_t ToUtcMs(Instant t) { return t.time_since_epoch().count(); }

Instant SystemNow();

// "2026-12-24T05:00:00.000Z".
std::string FormatUtc(Instant t);
// RFC 3339 with an offset (Z or ±hh:mm); nullopt otherwise.
std::optional<Instant> ParseUtc(std::string_view text);

// "10min", "90s", "1h", "2j": a whole number and its unit; nullopt for
// anything else, zero included.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

}  // namespace totem::office
