/*
 * Shows instants in the machine's zone and reads dates typed in it; when the zone's offset cannot
 * be had, the output falls back to UTC text.
 */
#include <time.h>

#include <cstdio>

#include "office/local_time.h"
#include "platform/local_time.h"
#include "platform/utc_time.h"

namespace totem::office {

std::string FormatLocal(Instant t) {
    const auto offset = platform::LocalOffset(t);
    return offset ? platform::FormatDateWords(t, *offset) : FormatUtc(t);
}

std::string FormatLocalIso(Instant t) {
    const auto offset = platform::LocalOffset(t);
    if (!offset) return FormatUtc(t);
    return platform::FormatRfc3339(t, *offset, platform::Precision::Seconds,
                                   platform::UtcMark::Offset);
}

std::optional<Instant> ParseDateOrTime(std::string_view text) {
    // Ten characters can only be a bare date here; any other length goes to the RFC 3339 reader.
    if (text.size() != 10) return ParseUtc(text);
    int y = 0, m = 0, d = 0;
    char extra = 0;
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3 || s[4] != '-' ||
        s[7] != '-')
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    // mktime would quietly turn 30 February into a day in March, so impossible dates are refused
    // first.
    if (!day.ok()) return std::nullopt;
    tm l{};
    l.tm_year = y - 1900;
    l.tm_mon = m - 1;
    l.tm_mday = d;
    l.tm_isdst = -1;  // the zone's rule for that day
    // Local midnight becomes a UTC instant: in a zone at +01:00, 2026-12-24 gives 23:00 UTC on the
    // 23rd.
    const time_t t = ::mktime(&l);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return Instant(std::chrono::seconds(t));
}

}  // namespace totem::office
