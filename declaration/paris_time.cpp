/*
 * Converts between UTC and Paris wall-clock time by computing the summer time rule itself, without
 * a time zone database. ParisOffset decides between one and two hours from a UTC instant, and the
 * other conversions rest on it. ParisToUtc works backwards by trying both offsets, and
 * ParseFeedTime uses it only for times that carry no offset of their own.
 */
#include "paris_time.h"

#include "border/number.h"
#include "platform/utc_time.h"

namespace totem::declaration {

using namespace std::chrono;

namespace {

sys_seconds SummerEdge(year y, month m) {
    // In 2024 this gives 31 March and 27 October, each at 01:00 UTC.
    const sys_days lastSunday{y / m / Sunday[last]};
    return lastSunday + hours(1);
}

// Reads exactly `count` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    const auto value = border::ParseNumber(text.substr(pos, count), 9999);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

}  // namespace

seconds ParisOffset(sys_seconds utc) {
    // The UTC year is enough: around New Year, where the Paris year may differ, it is winter in
    // both.
    const year y = year_month_day{floor<days>(utc)}.year();
    const bool summer = utc >= SummerEdge(y, March) && utc < SummerEdge(y, October);
    return summer ? hours(2) : hours(1);
}

LocalSeconds UtcToParis(sys_seconds utc) {
    return LocalSeconds{utc.time_since_epoch() + ParisOffset(utc)};
}

sys_seconds ParisToUtc(LocalSeconds local) {
    // Summer is tried first, so 02:30 on 27 October 2024 becomes 00:30 UTC, the first of its two
    // passes.
    for (const seconds offset : {seconds(hours(2)), seconds(hours(1))}) {
        const sys_seconds utc{local.time_since_epoch() - offset};
        if (UtcToParis(utc) == local) return utc;
    }
    // Neither offset gave the time back: 02:30 on 31 March 2024 becomes 01:30 UTC.
    return sys_seconds{local.time_since_epoch() - hours(1)};
}

std::optional<sys_seconds> ParseFeedTime(std::string_view text) {
    // YYYY-MM-DD?HH:MM[:SS][offset]
    const auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2);
    // The Digits results are tested first: once the minutes are there, the text has at least 16
    // characters and the indexes below are in range.
    if (!y || !mo || !d || !h || !mi || text[4] != '-' || text[7] != '-' ||
        (text[10] != ' ' && text[10] != 'T') || text[13] != ':') {
        return std::nullopt;
    }
    std::size_t pos = 16;
    int s = 0;
    if (pos < text.size() && text[pos] == ':') {
        const auto sec = Digits(text, pos + 1, 2);
        if (!sec) return std::nullopt;
        s = *sec;
        pos += 3;
    }
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                              day(static_cast<unsigned>(*d))};
    if (!date.ok() || *h > 23 || *mi > 59 || s > 59) return std::nullopt;
    const seconds clock = hours(*h) + minutes(*mi) + seconds(s);
    const std::string_view zone = text.substr(pos);
    if (zone.empty()) return ParisToUtc(local_days{date} + clock);
    if (zone == "Z") return sys_days{date} + clock;
    const auto oh = Digits(zone, 1, 2), om = Digits(zone, 4, 2);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !oh || !om ||
        *oh > 14 || *om > 59) {
        return std::nullopt;
    }
    const seconds offset = hours(*oh) + minutes(*om);
    // An offset ahead of UTC is subtracted: 14:30+02:00 is 12:30 UTC.
    return sys_days{date} + clock - (zone[0] == '+' ? offset : -offset);
}

std::string FormatParis(sys_seconds utc) {
    const seconds offset = UtcToParis(utc).time_since_epoch() - utc.time_since_epoch();
    return platform::FormatDateWords(utc, offset, platform::Precision::Minutes);
}

}  // namespace totem::declaration
