/*
 * Converts between UTC instants and the machine's zone through localtime_r and mktime. If the C
 * library cannot break an instant down, both formatters fall back to the UTC text.
 */
#include <time.h>

#include <cstdio>

#include "office/local_time.h"

namespace totem::office {
namespace {

bool Local(Instant t, tm& out) {
    // floor, not truncation, so that half a second before 1970 belongs to second -1 and not to
    // second 0.
    const time_t seconds =
        static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
    return ::localtime_r(&seconds, &out) != nullptr;
}

}  // namespace

std::string FormatLocal(Instant t) {
    tm l{};
    if (!Local(t, l)) return FormatUtc(t);
    char out[64];
    std::snprintf(out, sizeof out, "%02d/%02d/%04d %02d:%02d:%02d", l.tm_mday, l.tm_mon + 1,
                  l.tm_year + 1900, l.tm_hour, l.tm_min, l.tm_sec);
    return out;
}

std::string FormatLocalIso(Instant t) {
    tm l{};
    if (!Local(t, l)) return FormatUtc(t);
    const long offset = l.tm_gmtoff / 60;
    // The sign is printed apart, so hours and minutes come from the absolute value: -210 minutes
    // gives -03:30.
    const long a = offset < 0 ? -offset : offset;
    char out[80];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", l.tm_year + 1900,
                  l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec, offset < 0 ? '-' : '+',
                  a / 60, a % 60);
    return out;
}

std::optional<Instant> ParseDateOrTime(std::string_view text) {
    if (text.size() != 10) return ParseUtc(text);
    int y = 0, m = 0, d = 0;
    char extra = 0;
    const std::string s(text);
    // A fourth conversion would mean text after the day. The dash positions matter too, since %d
    // skips blanks: "26-12-  24" also converts three numbers.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3 || s[4] != '-' ||
        s[7] != '-')
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    // mktime would quietly turn 2026-02-30 into 2 March, so the calendar is checked first.
    if (!day.ok()) return std::nullopt;
    tm l{};
    l.tm_year = y - 1900;
    l.tm_mon = m - 1;
    l.tm_mday = d;
    l.tm_isdst = -1;  // the zone's rule for that day
    const time_t t = ::mktime(&l);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    return Instant(std::chrono::seconds(t));
}

}  // namespace totem::office
