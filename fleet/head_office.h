#pragma once
// totem-fleet's commands, over one connection to the broker each.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "fleet/fleet_options.h"

namespace totem::fleet {

// Each returns an ExitCode; tables go to `out`, reasons and progress to `err`.
int RunPush(const FleetOptions& o, std::FILE* out, std::FILE* err);
int RunStatus(const FleetOptions& o, std::FILE* out, std::FILE* err);
int RunForget(const FleetOptions& o, std::FILE* out, std::FILE* err);

// "s000000000042-20261222T041512.123Z-3fa2c1d9": the publisher's sequence
// number first, then when and a random tag, so two pushes that take the same
// number still differ. Only the sequence orders versions; the time is for the
// people who read them, never compared: a PC whose clock is years ahead must
// not outrank the sets that follow it. The 's' sorts after any digit, so in
// plain text order too these come after the time-based versions of earlier
// releases ("20261222T…").
std::string NewVersion(std::uint64_t sequence, platform::Instant now, std::uint32_t random);
// The sequence of a version built by NewVersion; nullopt for any other (a
// time-based version of an earlier release, a version of another system).
std::optional<std::uint64_t> VersionSequence(std::string_view version);
// The largest sequence NewVersion writes: twelve digits.
inline constexpr std::uint64_t kLastSequence = 999'999'999'999;
// The sequence after the newest of `versions` (what the broker holds for
// the displays a push aims at); 1 when none has one.
std::uint64_t NextSequence(const std::vector<std::string>& versions);

// "st-0001, st-0002 (et 12 autres)": names for a message, at most `most`.
std::string NameList(const std::vector<std::string>& names, std::size_t most = 10);

}  // namespace totem::fleet
