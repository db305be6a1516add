/*
 * Measures a proposed price set against what each targeted sign shows: one pass per product
 * gathers its moves, unknowns, big jumps and the overall largest move, then one pass per sign runs
 * the stations' guard over the same prices. Both passes read the same sign list and add to one
 * Impact, and neither changes its inputs. Comparisons between moves stay in whole millionths;
 * percentages are floating point and serve only as figures to report.
 */
#include "office/impact.h"

#include <algorithm>
#include <set>

namespace totem::office {
namespace {

// |a.to - a.from| / a.from against the same of b, by cross-multiplication.
bool SmallerMove(const Move& a, const Move& b) {
    // Prices below 1000 keep every product below 10^18.
    const std::int64_t da = a.to > a.from ? a.to - a.from : a.from - a.to;
    const std::int64_t db = b.to > b.from ? b.to - b.from : b.from - b.to;
    return da * b.from < db * a.from;
}

// Needs at least one value: with none, n / 2 - 1 would wrap round and index outside the vector.
// The caller checks this first. The copy is sorted, so the caller's order is untouched.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

double Move::Percent() const {
    return 100.0 * static_cast<double>(to - from) / static_cast<double>(from);
}

bool Move::Exceeds(int basisPoints) const {
    const std::int64_t delta = to > from ? to - from : from - to;
    // From 2000000 to 2200000 at 1000 basis points, both sides are 2000000000, so a move of
    // exactly 10 % does not exceed; one millionth more does.
    return delta * 10000 > static_cast<std::int64_t>(basisPoints) * from;
}

Impact ComputeImpact(const PriceTexts& proposed, const std::vector<SignShown>& signs,
                     const wire::GuardSettings& guard) {
    Impact impact;
    std::set<std::string> stations;
    std::vector<bool> changing(signs.size(), false);
    for (const auto& s : signs) stations.insert(s.station);
    impact.stations = static_cast<int>(stations.size());
    impact.signs = static_cast<int>(signs.size());

    for (std::size_t p = 0; p < proposed.size(); ++p) {
        if (proposed[p].empty()) continue;  // not in the set: the sign keeps its own
        ProductMoves pm;
        pm.product = p;
        const auto to = PriceMicros(proposed[p]);
        std::vector<double> percents;
        for (std::size_t i = 0; i < signs.size(); ++i) {
            const SignShown& sign = signs[i];
            const std::string shownText = sign.shown ? (*sign.shown)[p] : std::string();
            if (!sign.shown || shownText != proposed[p]) {
                ++pm.changing;
                changing[i] = true;
            }
            const auto from = PriceMicros(shownText);
            // A shown price of zero is unknown too, since the percentage divides by it. Such a
            // sign can count both as changing and as unknown.
            if (!from || *from == 0 || !to) {
                ++pm.unknown;
                impact.unknownMoves = true;
                continue;
            }
            const Move move{*from, *to};
            percents.push_back(move.Percent());
            // The comparison is strict, so among equal relative moves the first one met stays.
            if (!impact.largest || SmallerMove(*impact.largest, move)) impact.largest = move;
            if (move.Exceeds(kBigJumpBasisPoints)) {
                impact.jumps.push_back(
                    {sign.station, sign.display, p, shownText, proposed[p], move.Percent()});
            }
        }
        if (!percents.empty()) {
            pm.minPercent = *std::min_element(percents.begin(), percents.end());
            pm.maxPercent = *std::max_element(percents.begin(), percents.end());
            // Comes last because it moves the percentages away; the minimum and maximum must
            // already be taken.
            pm.medianPercent = Median(std::move(percents));
        }
        impact.products.push_back(pm);
    }
    // Counted per sign, so one with three changed products counts once.
    impact.signsChanging = static_cast<int>(std::count(changing.begin(), changing.end(), true));
    // The stations' own rule, on what each sign said it shows; head office
    // knows no local median.
    const wire::NamedPrices named = wire::NameGiven(proposed);
    for (const SignShown& sign : signs) {
        for (wire::HeldBack& h : wire::GuardPrices(named, sign.shown, {}, guard))
            impact.heldBack.push_back({sign.station, sign.display, std::move(h)});
    }
    return impact;
}

}  // namespace totem::office
