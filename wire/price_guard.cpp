/*
 * Checks the prices a set names against a plausible band, the price shown and the local median,
 * and words each breach in French. Texts become integer millionths first, so the comparisons are
 * exact; floating point serves only to print percentages. GuardPrices returns the breaches in
 * product order and HeldBackLine joins their words.
 */
#include "wire/price_guard.h"

#include <cmath>
#include <cstdio>

#include "border/number.h"

namespace totem::wire {
namespace {

// 1'785'000 -> "1,785": three decimals at least, more only when they count.
std::string Euros(std::int64_t micros) {
    std::string fraction = std::to_string(micros % 1'000'000);
    // Restores the leading zeros the remainder lost: 1'050'000 leaves "50000", padded to "050000"
    // and trimmed to "050", giving "1,050"; unpadded it would read "1,500".
    fraction.insert(0, 6 - fraction.size(), '0');
    while (fraction.size() > 3 && fraction.back() == '0') fraction.pop_back();
    return std::to_string(micros / 1'000'000) + "," + fraction;
}

// 11.99 -> "+12", 8.1 -> "+8,1", as the page writes shares.
std::string Share(double percent, bool sign) {
    char text[32];
    std::snprintf(text, sizeof text, sign ? "%+.1f" : "%.1f", percent);
    std::string s = text;
    // Runs after the rounding, so 11.99, printed as "+12.0", also loses its decimal.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    for (char& c : s) {
        if (c == '.') c = ',';
    }
    return s;
}

bool Exceeds(std::int64_t from, std::int64_t to, int basisPoints) {
    const std::int64_t delta = to > from ? to - from : from - to;
    // Cross-multiplied to avoid a rounding division. The limit itself passes: from 1'785'000 at
    // 800 basis points, a move of 142'800 is accepted and 142'801 is held.
    return delta * 10000 > static_cast<std::int64_t>(basisPoints) * from;
}

// « SP95 1,999 € : +12 % par rapport au prix affiché 1,785 € (au-delà de 8 %) »
std::string Gap(const std::string& head, std::int64_t from, std::int64_t to, const char* what,
                int basisPoints) {
    const double percent = 100.0 * static_cast<double>(to - from) / static_cast<double>(from);
    return head + Share(percent, true) + " % par rapport " + what + " " + Euros(from) +
           " € (au-delà de " + Share(basisPoints / 100.0, false) + " %)";
}

}  // namespace

std::vector<HeldBack> GuardPrices(const NamedPrices& asked, const std::optional<PriceTexts>& shown,
                                  const LocalMedians& medians, const GuardSettings& settings) {
    std::vector<HeldBack> held;
    for (std::size_t p = 0; p < asked.size(); ++p) {
        if (!asked[p] || asked[p]->empty()) continue;
        const auto price = border::PriceMicros(*asked[p]);
        if (!price) continue;
        const std::string head = std::string(kProducts[p].label) + " " + Euros(*price) + " € : ";
        // Both bounds are accepted.
        if (*price < settings.minMicros || *price > settings.maxMicros) {
            held.push_back({p, *asked[p], GuardRule::Band,
                            head + "hors de la plage plausible " + Euros(settings.minMicros) +
                                "–" + Euros(settings.maxMicros) + " €"});
            continue;
        }
        const auto before = shown ? border::PriceMicros((*shown)[p]) : std::nullopt;
        // A shown price that is missing or unreadable skips this rule; a zero one must too, since
        // Gap divides by it.
        if (before && *before > 0 && Exceeds(*before, *price, settings.maxMoveBasisPoints)) {
            held.push_back({p, *asked[p], GuardRule::Move,
                            Gap(head, *before, *price, "au prix affiché",
                                settings.maxMoveBasisPoints)});
        }
        const auto median = medians[p];
        // Tested even when the move was held, so one product can appear twice, move first.
        if (median && *median > 0 && Exceeds(*median, *price, settings.maxGapToMedianBasisPoints)) {
            held.push_back({p, *asked[p], GuardRule::Median,
                            Gap(head, *median, *price, "à la médiane locale",
                                settings.maxGapToMedianBasisPoints)});
        }
    }
    return held;
}

std::string HeldBackLine(const std::vector<HeldBack>& held) {
    std::string line;
    for (const HeldBack& h : held) {
        if (!line.empty()) line += " ; ";
        line += h.words;
    }
    return line;
}

}  // namespace totem::wire
