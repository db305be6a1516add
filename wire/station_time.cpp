#include "wire/station_time.h"

#include <chrono>
#include <cstdio>

#include "agent/utc_time.h"

namespace totem::wire {
namespace {

using namespace std::chrono;

struct Fields {
    int year;
    unsigned month, day;
    int hour, minute, second, ms;
};

// The wall-clock fields of `t` shifted by `offsetMinutes`.
Fields FieldsOf(agent::Instant t, int offsetMinutes) {
    const sys_time<milliseconds> local = t + minutes(offsetMinutes);
    const sys_days day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> clock{local - day};
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()),
            static_cast<int>(clock.subseconds().count())};
}

}  // namespace

std::string FormatStationTime(const StationTime& t) {
    const Fields f = FieldsOf(t.at, t.offsetMinutes);
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.ms);
    std::string s = out;
    if (t.offsetMinutes == 0) return s + "Z";
    const int m = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    std::snprintf(out, sizeof out, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
    return s + out;
}

std::optional<StationTime> ParseStationTime(std::string_view text) {
    const auto t = agent::ParseRfc3339Zoned(text);
    if (!t) return std::nullopt;
    return StationTime{t->at, static_cast<int>(t->offset.count())};
}

std::string DateTimeWords(const StationTime& t, bool utc) {
    const Fields f = FieldsOf(t.at, utc ? 0 : t.offsetMinutes);
    char out[48];
    std::snprintf(out, sizeof out, "%02u/%02u/%04d %02d:%02d:%02d%s", f.day, f.month, f.year,
                  f.hour, f.minute, f.second, utc ? " UTC" : "");
    return out;
}

std::string ClockWords(const StationTime& t, bool utc) {
    const Fields f = FieldsOf(t.at, utc ? 0 : t.offsetMinutes);
    char out[24];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d%s", f.hour, f.minute, f.second,
                  utc ? " UTC" : "");
    return out;
}

}  // namespace totem::wire
