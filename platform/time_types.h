#pragma once
// Two kinds of time, kept apart by their types. An Instant is a moment on the
// wall clock, in UTC: when a price takes effect, when an exchange happened;
// it is stored and shown. A SteadyTime is a point on the steady clock: when a
// retry or a refresh is due; it is only ever compared with the steady clock,
// so a clock set back or forward by a technician moves none of them.
#include <chrono>
#include <cstdint>

namespace totem::platform {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;
using SteadyTime = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

// Milliseconds since 1970-01-01T00:00:00Z, as the journal stores instants.
inline std::int64_t ToUnixMs(Instant t) { return t.time_since_epoch().count(); }
inline Instant FromUnixMs(std::int64_t ms) { return Instant(Millis(ms)); }

}  // namespace totem::platform
