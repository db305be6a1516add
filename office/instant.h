#pragma once
// Instants head office keeps and shows: wall-clock UTC to the millisecond.
// Delays (retries, waits) are steady_clock durations, never these.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time_types.h"

namespace totem::office {

// The stations' own: one type of instant from the line to head office.
using platform::FromUnixMs;
using platform::Instant;
using platform::ToUnixMs;

Instant SystemNow();

// "2026-12-24T05:00:00.000Z".
std::string FormatUtc(Instant t);
// RFC 3339 with an offset (Z or ±hh:mm); nullopt otherwise.
std::optional<Instant> ParseUtc(std::string_view text);

// "10min", "90s", "1h", "2j": a whole number and its unit; nullopt for
// anything else, zero included.
std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

}  // namespace totem::office
