#include "platform/utc_time.h"

#include <cstdio>

#include "border/number.h"

namespace totem::platform {

namespace {

using namespace std::chrono;

class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}
    bool Digits(std::size_t n, int* out) {
        if (pos_ + n > t_.size()) return false;
        const auto v = border::ParseNumber(t_.substr(pos_, n), 9999);
        if (!v) return false;
        pos_ += n;
        *out = static_cast<int>(*v);
        return true;
    }
    bool Char(char c) {
        if (pos_ < t_.size() && t_[pos_] == c) return ++pos_, true;
        return false;
    }
    bool AnyOf(std::string_view set, char* out) {
        if (pos_ < t_.size() && set.find(t_[pos_]) != std::string_view::npos) {
            *out = t_[pos_++];
            return true;
        }
        return false;
    }
    bool Digit(int* out) { return Digits(1, out); }
    bool AtEnd() const { return pos_ == t_.size(); }

private:
    std::string_view t_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<Instant> ParseRfc3339(std::string_view text) {
    const auto t = ParseRfc3339Zoned(text);
    return t ? std::optional<Instant>(t->at) : std::nullopt;
}

std::optional<ZonedInstant> ParseRfc3339Zoned(std::string_view text) {
    Reader r(text);
    int y, mo, d, h, mi, s;
    char sep;
    if (!r.Digits(4, &y) || !r.Char('-') || !r.Digits(2, &mo) || !r.Char('-') || !r.Digits(2, &d) ||
        !r.AnyOf("Tt ", &sep) || !r.Digits(2, &h) || !r.Char(':') || !r.Digits(2, &mi) ||
        !r.Char(':') || !r.Digits(2, &s)) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    int ms = 0;
    if (r.Char('.')) {
        // Any number of fraction digits; milliseconds are kept.
        int digit, count = 0;
        while (r.Digit(&digit)) {
            if (count < 3) ms = ms * 10 + digit;
            ++count;
        }
        if (count == 0) return std::nullopt;
        for (; count < 3; ++count) ms *= 10;
    }
    minutes offset{0};
    char zone;
    if (r.AnyOf("Zz", &zone)) {
    } else if (r.AnyOf("+-", &zone)) {
        int oh, om;
        if (!r.Digits(2, &oh) || !r.Char(':') || !r.Digits(2, &om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = minutes(oh * 60 + om) * (zone == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (!r.AtEnd()) return std::nullopt;
    return ZonedInstant{
        Instant(sys_days(date)) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms) - offset,
        offset};
}

std::string FormatUtc(Instant t) {
    const sys_days date = floor<days>(t);
    const year_month_day ymd(date);
    const hh_mm_ss<milliseconds> time(t - date);
    char buf[40];
    std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buf;
}

Instant SystemNow() { return time_point_cast<milliseconds>(system_clock::now()); }

}  // namespace totem::platform
