#pragma once
// The station's instants and delays are the platform's (platform/time_types.h).
#include <optional>

#include "platform/time_types.h"

namespace totem::journal {

using platform::FromUnixMs;
using platform::Instant;
using platform::Millis;
using platform::SteadyTime;
using platform::ToUnixMs;

// When a sleeper is to wake: at a wall-clock instant, at a steady time,
// whichever comes first; never by itself when neither is set.
struct WakeAt {
    std::optional<Instant> wall;
    std::optional<SteadyTime> steady;

    void Wall(Instant t) {
        if (!wall || t < *wall) wall = t;
    }
    void Steady(SteadyTime t) {
        if (!steady || t < *steady) steady = t;
    }
    bool operator==(const WakeAt&) const = default;
};

}  // namespace totem::journal
