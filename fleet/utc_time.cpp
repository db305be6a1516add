/*
 * Reads RFC 3339 times into UTC milliseconds and writes such instants out with "Z". The reader
 * takes date and clock from fixed positions, then walks over an optional fraction and the required
 * offset, and refuses the text if anything is left.
 */
#include "fleet/utc_time.h"

#include <cstdio>

namespace totem::fleet {
namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> Digits(std::string_view s, std::size_t pos, std::size_t width) {
    // Checked first, so that a short text yields nullopt rather than a read past its end.
    if (pos + width > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool At(std::string_view s, std::size_t pos, char c) { return pos < s.size() && s[pos] == c; }

}  // namespace

std::optional<UtcTime> ParseRfc3339(std::string_view s) {
    using namespace std::chrono;
    const auto y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2);
    const auto h = Digits(s, 11, 2), mi = Digits(s, 14, 2), se = Digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se || !At(s, 4, '-') || !At(s, 7, '-') ||
        !(At(s, 10, 'T') || At(s, 10, 't')) || !At(s, 13, ':') || !At(s, 16, ':'))
        return std::nullopt;
    // May hold a date that does not exist, such as 30 February: ok() must refuse it before the
    // conversion to days.
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // A leap second (:60) is refused: nothing we schedule needs one.
    if (!date.ok() || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;

    std::size_t pos = 19;
    milliseconds frac{0};
    if (At(s, pos, '.')) {
        ++pos;
        int digits = 0;
        int ms = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits past the third are read but dropped, not rounded, so ms cannot overflow:
            // ".1239" gives 123.
            if (digits < 3) ms = ms * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Short fractions are scaled up: ".5" gives 5, then 500.
        for (int i = digits; i < 3; ++i) ms *= 10;
        frac = milliseconds{ms};
    }
    minutes offset{0};
    if (At(s, pos, 'Z') || At(s, pos, 'z')) {
        ++pos;
    } else if (At(s, pos, '+') || At(s, pos, '-')) {
        const auto oh = Digits(s, pos + 1, 2), om = Digits(s, pos + 4, 2);
        if (!oh || !om || !At(s, pos + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (s[pos] == '-') offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    // Local time is ahead of UTC by the offset, hence the minus: 06:00 at +01:00 is 05:00 UTC.
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*se} + frac - offset;
}

std::string FormatUtc(UtcTime t) {
    using namespace std::chrono;
    // Rounded down, so that an instant before 1970 still counts its time of day up from midnight.
    const auto day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> tod{t - day};
    char buf[40];
    std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long>(tod.hours().count()), static_cast<long>(tod.minutes().count()),
        static_cast<long>(tod.seconds().count()), static_cast<long>(tod.subseconds().count()));
    return buf;
}

}  // namespace totem::fleet
