#pragma once
// What a proposed set would change: on how many signs, by how much against
// what each sign shows, and which moves look like typing errors. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "border/number.h"
#include "link/price_block.h"
#include "wire/price_guard.h"

namespace totem::office {

// A move larger than this (in hundredths of a percent) of the shown price is
// more often a typing error than a real price: the station page warns at
// the same 10 %.
inline constexpr int kBigJumpBasisPoints = 1000;

using border::PriceMicros;

// A change from one price to another, kept exact so that "more than 10 %"
// means exactly that.
struct Move {
    std::int64_t from = 0;  // millionths, > 0
    std::int64_t to = 0;
    double Percent() const;
    // |to - from| / from > basisPoints / 10000, without rounding.
    bool Exceeds(int basisPoints) const;
};

// A targeted sign and what it shows now (nullopt: it never said).
struct SignShown {
    std::string station;
    std::string display;
    std::optional<PriceTexts> shown;
};

struct ProductMoves {
    std::size_t product = 0;  // in the order of kProducts
    int changing = 0;         // signs whose text for it changes
    int unknown = 0;          // signs with no shown price to compare it to
    // Over the signs whose shown price is known, unchanged ones included.
    std::optional<double> minPercent, maxPercent, medianPercent;
};

struct BigJump {
    std::string station;
    std::string display;
    std::size_t product = 0;
    std::string from, to;
    double percent = 0;
};

// A price the guard against typing errors holds back at one targeted sign:
// the station would refuse it unless the set is confirmed.
struct HeldAt {
    std::string station;
    std::string display;
    wire::HeldBack held;
};

struct Impact {
    int stations = 0;  // distinct stations among the targets
    int signs = 0;
    int signsChanging = 0;               // at least one text differs from what it shows
    std::vector<ProductMoves> products;  // one per product the set carries
    std::vector<BigJump> jumps;
    std::vector<HeldAt> heldBack;  // judged on what each sign shows
    bool unknownMoves = false;    // some move could not be measured
    std::optional<Move> largest;  // the largest relative move of all
};

Impact ComputeImpact(const PriceTexts& proposed, const std::vector<SignShown>& signs,
                     const wire::GuardSettings& guard = {});

}  // namespace totem::office
