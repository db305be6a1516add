/*
 * Converts between RFC 3339 text and milliseconds since 1970 UTC, with integer arithmetic alone
 * for the calendar. Parsing moves a Reader cursor once through the text, checks the ranges, then
 * turns the date into a day number and takes the zone offset away. Formatting splits the
 * milliseconds into days and time of day and undoes the same calendar arithmetic.
 */
#include "utc_time.h"

#include <chrono>
#include <cstdio>

namespace totem::agent {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    // Division truncates toward zero; the -399 makes it round down, so y = -1 falls in era -1 and
    // yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here; (153 * month + 2) / 5 is the days before it, 31 for April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// m must be 1..12, since it indexes the table. 2000 is a leap year, 1900 is not.
unsigned DaysInMonth(int y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}
    // Moves the cursor and writes *out only when all n characters are digits; a failure leaves
    // both as they were.
    bool Digits(std::size_t n, int* out) {
        if (pos_ + n > t_.size()) return false;
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = t_[pos_ + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        pos_ += n;
        *out = v;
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

std::optional<UtcMs> ParseRfc3339(std::string_view text) {
    Reader r(text);
    int year, month, day, hour, minute, second;
    char sep;
    if (!r.Digits(4, &year) || !r.Char('-') || !r.Digits(2, &month) || !r.Char('-') ||
        !r.Digits(2, &day) || !r.AnyOf("Tt ", &sep) || !r.Digits(2, &hour) || !r.Char(':') ||
        !r.Digits(2, &minute) || !r.Char(':') || !r.Digits(2, &second)) {
        return std::nullopt;
    }
    // The month is tested first because DaysInMonth indexes with it. Second 60 is accepted for
    // leap seconds and counts as the next minute's second 0.
    if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(DaysInMonth(year, month)) ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    int ms = 0;
    if (r.Char('.')) {
        // Any number of fraction digits; milliseconds are kept.
        int digit, count = 0;
        while (r.Digit(&digit)) {
            if (count < 3) ms = ms * 10 + digit;
            ++count;
        }
        if (count == 0) return std::nullopt;
        // Pads a short fraction: ".5" gives 5, then 500.
        for (; count < 3; ++count) ms *= 10;
    }
    int offsetMinutes = 0;
    char zone;
    if (r.AnyOf("Zz", &zone)) {
    } else if (r.AnyOf("+-", &zone)) {
        int oh, om;
        if (!r.Digits(2, &oh) || !r.Char(':') || !r.Digits(2, &om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMinutes = (oh * 60 + om) * (zone == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (!r.AtEnd()) return std::nullopt;
    const std::int64_t days = DaysFromCivil(year, month, day);
    // Local time minus its offset is UTC: 12:00+02:00 becomes 10:00.
    const std::int64_t seconds =
        days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + ms;
}

std::string FormatUtc(UtcMs t) {
    std::int64_t ms = t % 1000, secs = t / 1000;
    // Remainders of negative times are made positive by borrowing: t = -1 gives 999 ms and second
    // -1, then 23:59:59 of day -1.
    if (ms < 0) ms += 1000, --secs;
    std::int64_t days = secs / 86400, rem = secs % 86400;
    if (rem < 0) rem += 86400, --days;
    // The inverse of DaysFromCivil.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leaves out the leap days before dividing; the last term keeps the era's final day, doe
    // 146096, in year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year that follows their March-based one.
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(y), m, d, static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60),
                  static_cast<long long>(ms));
    return buf;
}

UtcMs SystemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace totem::agent
