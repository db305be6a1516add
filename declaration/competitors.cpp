/*
 * Picks the stations around ours as they arrive one by one, then computes, product by product, how
 * our sign's price compares with theirs. A picker holds stations back until our own position is
 * known or presumed; after that each one goes straight into a list kept sorted by distance and cut
 * to the maximum. Our position may arrive late or change, in which case the stations held are
 * placed again around it. Taking the result empties the picker, so it comes last. The market rows
 * are then built from that list and from the displays' texts, and the medians are drawn from those
 * rows.
 */
#include "competitors.h"

#include <algorithm>
#include <cmath>

namespace totem::declaration {

namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;
// Under this a price is a placeholder rather than a typing error.
constexpr Milli kPlaceholderBelow = 100;

// Strict ordering that the sorted insertion relies on: a known distance comes before an unknown
// one, then the shorter comes first, and the id, compared as text, settles ties so that the order
// doesn't depend on the feed's.
bool Nearer(const Competitor& a, const Competitor& b) {
    if (a.distanceKm.has_value() != b.distanceKm.has_value()) return a.distanceKm.has_value();
    if (a.distanceKm && *a.distanceKm != *b.distanceKm) return *a.distanceKm < *b.distanceKm;
    return a.id < b.id;
}

}  // namespace

// "4620114" gives 46.20114 and "-152000" gives -1.52. One sign and one point are accepted, and at
// least one digit is required, so "", "-" and "." are refused.
std::optional<double> ParseFeedCoordinate(std::string_view text, double limitDegrees) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    bool digits = false, point = false;
    double scale = 1;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        if (point) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
            // Stops on an endless run of digits long before the double could overflow; the limit
            // in degrees is only checked at the end.
            if (value > 1e12) return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    const double degrees = (negative ? -value : value) / 100000.0;
    if (std::fabs(degrees) > limitDegrees) return std::nullopt;
    return degrees;
}

std::optional<Position> ParseFeedPosition(const char* latitude, const char* longitude) {
    if (latitude == nullptr || longitude == nullptr) return std::nullopt;
    const auto lat = ParseFeedCoordinate(latitude, 90);
    const auto lon = ParseFeedCoordinate(longitude, 180);
    if (!lat || !lon) return std::nullopt;
    return Position{*lat, *lon};
}

// Haversine formula on a sphere; degrees are turned to radians first.
double DistanceKm(Position a, Position b) {
    const auto rad = [](double d) { return d * kPi / 180.0; };
    const double dLat = rad(b.latitude - a.latitude);
    const double dLon = rad(b.longitude - a.longitude);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(rad(a.latitude)) * std::cos(rad(b.latitude)) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    // Rounding can push the root a hair above 1 for points at opposite ends of the globe, where
    // asin would return NaN; hence the cap.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

// With a position from the last reading the origin counts as known from the start, so stations are
// sorted out at once instead of waiting.
CompetitorPicker::CompetitorPicker(CompetitorSettings settings, std::string ownId)
    : settings_(std::move(settings)), ownId_(std::move(ownId)) {
    if (settings_.lastPosition) {
        originKnown_ = true;
        origin_ = settings_.lastPosition;
    }
}

bool CompetitorPicker::Wants(std::string_view id, const std::optional<Position>& at) const {
    if (id == ownId_) return false;
    if (!settings_.pdvIds.empty()) {
        // Listed ids are decided before the position is looked at, so a listed station without
        // coordinates is still wanted.
        return std::find(settings_.pdvIds.begin(), settings_.pdvIds.end(), id) !=
               settings_.pdvIds.end();
    }
    if (!at) return false;
    // Without an origin no distance can rule a station out yet; Keep decides later, when Origin
    // places those waiting.
    if (!originKnown_) return true;
    if (!origin_) return false;
    const double d = DistanceKm(*origin_, *at);
    if (d > settings_.radiusKm) return false;
    // Full, and farther than the farthest kept: it would be dropped at once.
    if (static_cast<int>(kept_.size()) >= settings_.max && kept_.back().distanceKm &&
        d > *kept_.back().distanceKm) {
        return false;
    }
    return true;
}

void CompetitorPicker::Origin(const std::optional<Position>& ours) {
    // Gaining or losing a position counts as a move, as does any difference in the coordinates.
    // The same position again changes nothing.
    const bool moved =
        originKnown_ &&
        (ours.has_value() != origin_.has_value() ||
         (ours && (ours->latitude != origin_->latitude || ours->longitude != origin_->longitude)));
    if (originKnown_ && !moved) return;
    originKnown_ = true;
    origin_ = ours;
    // Our station has moved since the last reading: what was kept is placed
    // again around where it is now (what the old place left out comes back
    // at the next reading).
    std::vector<Competitor> waiting;
    // The swap empties the member before the loop, since Insert writes to kept_ while the stations
    // are being placed again.
    waiting.swap(moved ? kept_ : waiting_);
    for (Competitor& c : waiting) {
        // Keep only sets a distance when both positions are known, so one measured from the old
        // place would otherwise survive when ours is now missing.
        c.distanceKm.reset();
        Insert(std::move(c));
    }
}

void CompetitorPicker::Offer(Competitor station) {
    if (!originKnown_) {
        waiting_.push_back(std::move(station));
        return;
    }
    Insert(std::move(station));
}

// Fills in the distance before choosing, so that listed stations get one too when it can be
// computed. Without a list, a station with no distance is refused.
bool CompetitorPicker::Keep(Competitor& station) const {
    if (station.id == ownId_) return false;
    if (origin_ && station.position) station.distanceKm = DistanceKm(*origin_, *station.position);
    if (!settings_.pdvIds.empty()) {
        return std::find(settings_.pdvIds.begin(), settings_.pdvIds.end(), station.id) !=
               settings_.pdvIds.end();
    }
    return station.distanceKm && *station.distanceKm <= settings_.radiusKm;
}

void CompetitorPicker::Insert(Competitor station) {
    if (!Keep(station)) return;
    // A station listed twice in the feed: the later one stands.
    const auto same = std::find_if(kept_.begin(), kept_.end(),
                                   [&](const Competitor& c) { return c.id == station.id; });
    if (same != kept_.end()) kept_.erase(same);
    // std::move is only a cast here, so the search for the place still reads an intact station;
    // the distance must be set by then, which Keep has done.
    kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), station, Nearer), std::move(station));
    // The ids given are all kept; otherwise the nearest `max`.
    if (settings_.pdvIds.empty() && static_cast<int>(kept_.size()) > settings_.max)
        kept_.pop_back();
}

std::vector<Competitor> CompetitorPicker::Take() {
    // Our own station never came: the stations waiting have no distance.
    if (!originKnown_) Origin(std::nullopt);
    return std::move(kept_);
}

PriceStatus StatusOf(const CompetitorPrice& price, border::PriceBand band) {
    if (!price.milli) return PriceStatus::Unreadable;
    // Tested before the band, so that 0.001 (1 thousandth) is reported as a placeholder and not as
    // implausible.
    if (*price.milli < kPlaceholderBelow) return PriceStatus::Placeholder;
    return band.Contains(*price.milli) ? PriceStatus::Counted : PriceStatus::Implausible;
}

const char* StatusCode(PriceStatus status) {
    switch (status) {
        case PriceStatus::Counted: return "counted";
        case PriceStatus::Placeholder: return "placeholder";
        case PriceStatus::Implausible: return "implausible";
        case PriceStatus::Unreadable: return "unreadable";
    }
    return "?";
}

const char* StatusLabel(PriceStatus status) {
    switch (status) {
        case PriceStatus::Counted: return "retenu";
        case PriceStatus::Placeholder: return "prix factice";
        case PriceStatus::Implausible: return "prix invraisemblable";
        case PriceStatus::Unreadable: return "prix illisible";
    }
    return "?";
}

std::vector<ProductMarket> MarketOf(const std::vector<Competitor>& competitors,
                                    const std::vector<DisplayShown>& shown,
                                    const FuelMapping& mapping, border::PriceBand band) {
    std::vector<ProductMarket> out;
    for (std::size_t p = 0; p < kProducts.size(); ++p) {
        if (!mapping[p]) continue;
        ProductMarket m;
        m.product = p;
        m.fuel = *mapping[p];
        for (const DisplayShown& d : shown) {
            // The first display with a text decides, even if its price then proves implausible:
            // later displays are not tried.
            if (d.products[p] && !d.products[p]->text.empty()) {
                m.shown = d.products[p]->text;
                break;
            }
        }
        // An empty text has no decimal separator, so it parses to nothing and leaves our price
        // unset.
        if (const auto ours = ParseShownPrice(m.shown); ours && band.Contains(*ours)) m.ours = ours;
        std::vector<Milli> prices;
        for (const Competitor& c : competitors) {
            const auto& price = c.prices[FuelIndex(m.fuel)];
            if (!price) continue;
            if (StatusOf(*price, band) == PriceStatus::Counted) {
                prices.push_back(*price->milli);
            } else {
                ++m.leftOut;
            }
        }
        m.counted = static_cast<int>(prices.size());
        m.rankOf = m.counted + 1;
        if (!prices.empty()) {
            std::sort(prices.begin(), prices.end());
            m.min = prices.front();
            m.max = prices.back();
            const std::size_t half = prices.size() / 2;
            // With 1700 and 1739 the median is 1719.5, hence a double; with an odd count it is the
            // middle price itself.
            m.median = prices.size() % 2 ? static_cast<double>(prices[half])
                                         : (prices[half - 1] + prices[half]) / 2.0;
        }
        if (m.ours) {
            if (m.median) m.gapToMedian = static_cast<double>(*m.ours) - *m.median;
            // Counts the prices strictly below ours, which needs the sort above. Against 1700,
            // 1739 and 1750, ours at 1739 ranks 2 of 4, sharing the place with its equal; with no
            // competitor counted it is 1 of 1.
            m.rank = 1 + static_cast<int>(std::lower_bound(prices.begin(), prices.end(), *m.ours) -
                                          prices.begin());
        }
        out.push_back(std::move(m));
    }
    return out;
}

LocalMedians MediansOf(const std::vector<ProductMarket>& market) {
    LocalMedians out{};
    // Products without a row, having no fuel in the mapping, keep an empty median.
    for (const ProductMarket& m : market) out[m.product] = m.median;
    return out;
}

}  // namespace totem::declaration
