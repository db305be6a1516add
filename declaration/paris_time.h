#pragma once
// The station's local time. The feed writes its times as a clock on the wall
// in mainland France ("2024-05-08 12:30:00"), with no offset; the report shows
// times the same way. Central European Time, with summer time from the last
// Sunday of March to the last Sunday of October, changing at 01:00 UTC.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace totem::declaration {

using LocalSeconds = std::chrono::local_seconds;

// +1 h in winter, +2 h in summer.
std::chrono::seconds ParisOffset(std::chrono::sys_seconds utc);
LocalSeconds UtcToParis(std::chrono::sys_seconds utc);
// A wall-clock time that happens twice (the October hour) is taken the first
// time; one that never happens (the March hour) as if it were winter.
std::chrono::sys_seconds ParisToUtc(LocalSeconds local);

// "2024-05-08 12:30:00" or "2024-05-08T12:30:00" in Paris time, or the same
// with an offset ("Z", "+02:00"), which then says what it is. Seconds may be
// left out. nullopt: not such a time.
std::optional<std::chrono::sys_seconds> ParseFeedTime(std::string_view text);

// "08/05/2024 14:30" in Paris time, as the report prints times.
std::string FormatParis(std::chrono::sys_seconds utc);

}  // namespace totem::declaration
