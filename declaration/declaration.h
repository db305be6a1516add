#pragma once
// What a station has declared to the national price feed: one price per fuel
// with the time it was declared, and the shortages it has declared. Read from
// the feed (feed.h), compared with what the signs show (compare.h).
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace totem::declaration {

// Instants are UTC; the feed writes them in the station's local time and the
// reader converts them (paris_time.h).
using Instant = std::chrono::sys_seconds;

// The feed's fuels, under the feed's own ids.
enum class Fuel { Gazole = 1, SP95 = 2, E85 = 3, GPLc = 4, E10 = 5, SP98 = 6 };
inline constexpr std::array<Fuel, 6> kFuels{Fuel::Gazole, Fuel::SP95, Fuel::E85,
                                            Fuel::GPLc,   Fuel::E10,  Fuel::SP98};
inline constexpr std::size_t FuelIndex(Fuel f) { return static_cast<std::size_t>(f) - 1; }

// "Gazole", "SP95"... as the feed names them.
const char* FuelName(Fuel fuel);
// The feed's id ("1".."6") or name ("Gazole", case-insensitive).
std::optional<Fuel> ParseFuel(std::string_view idOrName);

// A price in thousandths of a euro: 1.739 € is 1739. Kept as an integer so that
// "1.739" in the feed and "1,739" on the sign compare exactly.
using Milli = std::int64_t;

// The feed's `valeur`: documented as euros × 1000 ("1739") but recent files
// give euros ("1.739"). A value with a decimal point is euros, with at most
// three decimals that are not zero (a fourth would be a price no sign can
// show); a whole number is thousandths. nullopt: not a price.
std::optional<Milli> ParseFeedValue(std::string_view text);

// What a sign shows ("1,739", "1.739", "1,74"), in thousandths; nullopt when
// the text is not a price with at most three decimals.
std::optional<Milli> ParseShownPrice(std::string_view text);

// 1739 -> "1,739", as the sign writes prices.
std::string FormatMilli(Milli value);

struct DeclaredPrice {
    Milli value = 0;
    Instant declaredAt{};  // the feed's `maj`
};

struct Shortage {
    Instant since{};
    std::optional<Instant> until;  // a shortage that has ended
    bool permanent = false;        // "definitive": the fuel is no longer sold
};

// A station's place as the feed gives it.
struct Position {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
};

// Another station's price, kept as published: its errors are its own.
struct CompetitorPrice {
    std::string value;           // as published: "1.839"
    std::optional<Milli> milli;  // nullopt: not a number
    std::optional<Instant> maj;  // nullopt: not a date
};

// A station around ours (competitors.h picks which).
struct Competitor {
    std::string id;
    std::string address;  // as published, in UTF-8
    std::string town;
    std::optional<Position> position;
    std::optional<double> distanceKm;  // once both positions are known
    std::array<std::optional<CompetitorPrice>, kFuels.size()> prices;  // by FuelIndex
};

struct Declaration {
    std::string pdvId;
    std::optional<Position> position;     // ours, when the feed gives it
    std::vector<Competitor> competitors;  // only when asked for, nearest first
    std::array<std::optional<DeclaredPrice>, kFuels.size()> prices;  // by FuelIndex
    std::array<std::optional<Shortage>, kFuels.size()> shortages;

    const std::optional<DeclaredPrice>& Price(Fuel f) const { return prices[FuelIndex(f)]; }
    const std::optional<Shortage>& ShortageOf(Fuel f) const { return shortages[FuelIndex(f)]; }
};

}  // namespace totem::declaration
