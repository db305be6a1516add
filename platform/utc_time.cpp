/*
 * Reads RFC 3339 text into UTC instants and writes instants back as text. Parsing walks the text
 * once with a Reader, checks the ranges, then takes the written offset away from the clock time.
 * The writers go the other way: FieldsAt adds the offset and splits the result into fields, which
 * each format then lays out in its own order.
 */
#include "platform/utc_time.h"

#include <cstdio>

#include "border/number.h"

namespace totem::platform {

namespace {

using namespace std::chrono;

// A cursor over the text. Each step either matches and moves on, or returns false and leaves the
// position and the output untouched, so the caller can try something else at the same place.
class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}
    bool Digits(std::size_t n, int* out) {
        // Needed because substr would quietly return fewer characters than asked for near the end.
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
    // Only a view: the text must outlive the reader.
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
    // The chain stops at the first mismatch, so the numbers are used below only once all of them
    // are set.
    if (!r.Digits(4, &y) || !r.Char('-') || !r.Digits(2, &mo) || !r.Char('-') || !r.Digits(2, &d) ||
        !r.AnyOf("Tt ", &sep) || !r.Digits(2, &h) || !r.Char(':') || !r.Digits(2, &mi) ||
        !r.Char(':') || !r.Digits(2, &s)) {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // date.ok() refuses days such as 30 February. Second 60 is let through for leap seconds and
    // simply added: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    int ms = 0;
    if (r.Char('.')) {
        // Any number of fraction digits; milliseconds are kept.
        int digit, count = 0;
        while (r.Digit(&digit)) {
            // Further digits are read but dropped: ".1239" gives 123, cut and not rounded.
            if (count < 3) ms = ms * 10 + digit;
            ++count;
        }
        if (count == 0) return std::nullopt;
        // Scales a short fraction up to milliseconds: ".5" leaves ms at 5 and count at 1, and two
        // turns make it 500.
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
        // The sign covers hours and minutes together: "-05:30" is -330 minutes.
        offset = minutes(oh * 60 + om) * (zone == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (!r.AtEnd()) return std::nullopt;
    // Local time less its offset is UTC: 06:00 at +01:00 gives 05:00Z, and 06:00 at -05:30 gives
    // 11:30Z.
    return ZonedInstant{
        Instant(sys_days(date)) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms) - offset,
        offset};
}

namespace {

// The wall-clock fields of `t` shifted by `offset`.
struct Fields {
    int year;
    unsigned month, day;
    int hour, minute, second, ms;
};

Fields FieldsAt(Instant t, seconds offset) {
    const Instant local = t + offset;
    // floor and not a cast, which rounds toward zero: before 1970 that would give the following
    // day and a negative time of day.
    const sys_days date = floor<days>(local);
    const year_month_day ymd(date);
    const hh_mm_ss<milliseconds> time(local - date);
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count()),
            static_cast<int>(time.subseconds().count())};
}

// ":05" or ":05.120" after the minutes, as `precision` asks.
std::string SecondsPart(const Fields& f, Precision precision) {
    // Stays empty for Precision::Minutes, so nothing follows the minutes.
    char out[16] = "";
    if (precision == Precision::Seconds) std::snprintf(out, sizeof out, ":%02d", f.second);
    if (precision == Precision::Millis) {
        std::snprintf(out, sizeof out, ":%02d.%03d", f.second, f.ms);
    }
    return out;
}

// "+01:00", "-05:30": the offset in whole minutes, cut toward zero.
std::string OffsetPart(seconds offset) {
    const long m = static_cast<long>(offset.count() / 60);
    // The sign is written apart, since / and % of a negative number would each carry one: -330
    // gives a = 330, hence "-05:30".
    const long a = m < 0 ? -m : m;
    char out[48];
    std::snprintf(out, sizeof out, "%c%02ld:%02ld", m < 0 ? '-' : '+', a / 60, a % 60);
    return out;
}

}  // namespace

std::string FormatRfc3339(Instant t, seconds offset, Precision precision, UtcMark utc) {
    const Fields f = FieldsAt(t, offset);
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute);
    std::string s = out + SecondsPart(f, precision);
    // Zero is judged in whole minutes, the unit OffsetPart writes.
    if (offset.count() / 60 == 0 && utc == UtcMark::Z) return s + "Z";
    return s + OffsetPart(offset);
}

std::string FormatSpaced(Instant t, seconds offset) {
    const Fields f = FieldsAt(t, offset);
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute);
    return out + SecondsPart(f, Precision::Millis) + " " + OffsetPart(offset);
}

std::string FormatDateWords(Instant t, seconds offset, Precision precision) {
    const Fields f = FieldsAt(t, offset);
    char out[48];
    std::snprintf(out, sizeof out, "%02u/%02u/%04d %02d:%02d", f.day, f.month, f.year, f.hour,
                  f.minute);
    return out + SecondsPart(f, precision);
}

std::string FormatClockWords(Instant t, seconds offset) {
    const Fields f = FieldsAt(t, offset);
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d", f.hour, f.minute);
    return out + SecondsPart(f, Precision::Seconds);
}

std::string FormatUtc(Instant t) { return FormatRfc3339(t, seconds(0)); }

// An Instant holds nothing finer than a millisecond, so the loss has to be asked for with a cast.
Instant SystemNow() { return time_point_cast<milliseconds>(system_clock::now()); }

}  // namespace totem::platform
