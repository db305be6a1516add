// The stations around ours: positions as the feed writes them, distances,
// which stations are kept, and where our sign stands among them.
#include "declaration/competitors.h"

#include <gtest/gtest.h>

namespace totem::declaration {
namespace {

// The feed writes degrees times 100,000, so the text is read as a plain number and divided:
// "4620114" gives 46.20114, and decimals carry on from there. The second argument is the largest
// magnitude allowed, in degrees: "9000001" would be 90.00001 and is refused.
TEST(FeedCoordinate, DegreesTimesHundredThousandAsPublished) {
    // An empty optional means refused. Note "46.2": it looks like degrees but is read in the
    // feed's unit and gives 0.000462, so a change that guesses the unit would fail here. A comma,
    // an exponent, a leading blank or a second point refuses the whole text; nothing is read up to
    // the odd character.
    const std::vector<std::pair<const char*, std::optional<double>>> cases{
        {"4620114", 46.20114},
        {"519791", 5.19791},
        {"-152000", -1.52},
        {"4620114.5", 46.201145},
        {"+519791", 5.19791},
        {"0", 0.0},
        {"4884798.123", 48.84798123},
        {"", {}},
        {"-", {}},
        {"46.2", 0.000462},
        {"4620114,5", {}},
        {"1e5", {}},
        {" 4620114", {}},
        {"46201.14.5", {}},
        {"9000001", {}},  // beyond the pole
    };
    for (const auto& [text, expected] : cases) {
        const auto got = ParseFeedCoordinate(text, 90);
        // Must stop the test on a mismatch: the comparison below dereferences both values after
        // checking only one.
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        if (got) {
            EXPECT_NEAR(*got, *expected, 1e-9) << text;
        }
    }
    // The bound holds on both sides of zero: -179.99999 is inside 180, while 180.00001 is not.
    EXPECT_TRUE(ParseFeedCoordinate("-17999999", 180));
    EXPECT_FALSE(ParseFeedCoordinate("18000001", 180));
    // A position needs both halves. A null pointer for one of them, or text that is no number,
    // gives no position at all rather than half of one.
    EXPECT_FALSE(ParseFeedPosition("4620114", nullptr));
    EXPECT_FALSE(ParseFeedPosition("4620114", "est"));
    // Latitude comes first, longitude second, and a negative longitude is west.
    EXPECT_NEAR(ParseFeedPosition("4620114", "-519791")->longitude, -5.19791, 1e-9);
}

TEST(Distance, GreatCircleKilometres) {
    struct Case {
        const char* name;
        Position a, b;
        double km, within;
    };
    // The expected figures follow from 111.195 km to a degree of a great circle: a sixtieth of it
    // is 1.853 km, half a turn is 180 × 111.195 = 20015.1 km, and a degree of longitude at 60° is
    // 111.195 × cos 60° = 55.6 km.
    const std::vector<Case> cases{
        {"same place", {46.20114, 5.19791}, {46.20114, 5.19791}, 0.0, 1e-9},
        {"a minute of latitude is a nautical mile",
         {45.0, 2.0},
         {45.0 + 1.0 / 60, 2.0},
         1.853,
         0.002},
        {"a degree of longitude shrinks with latitude", {60.0, 0.0}, {60.0, 1.0}, 55.6, 0.1},
        {"across the Greenwich meridian", {48.0, -0.1}, {48.0, 0.1}, 14.88, 0.02},
        {"Paris to Marseille", {48.8566, 2.3522}, {43.2965, 5.3698}, 660.5, 1.5},
        {"the other side of the globe", {0, 0}, {0, 180}, 20015.1, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DistanceKm(c.a, c.b), c.km, c.within) << c.name;
        // The distance must not depend on which station is given first.
        EXPECT_NEAR(DistanceKm(c.b, c.a), c.km, c.within) << c.name << " (back)";
    }
}

// A station `km` north of the origin (one degree of latitude: 111.195 km).
constexpr Position kHere{46.0, 5.0};
// Moving along the meridian only keeps the arithmetic exact whatever the latitude: 3 km is 3 /
// 111.195 = 0.027 degree. Without a distance the station has no position, as opposed to one at the
// origin.
Competitor At(const std::string& id, std::optional<double> kmNorth) {
    Competitor c;
    c.id = id;
    if (kmNorth) c.position = Position{kHere.latitude + *kmNorth / 111.195, kHere.longitude};
    return c;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the choice.
std::vector<std::string> Ids(const std::vector<Competitor>& kept) {
    std::vector<std::string> out;
    for (const Competitor& c : kept) out.push_back(c.id);
    return out;
}

// Plays a whole pass: Wants on the id and position, Offer for what is wanted, Origin once our own
// place is known, Take at the end. Origin may come before or after the others, and the outcome has
// to be the same.
TEST(Picker, TheNearestWithinTheRadiusOrTheIdsGiven) {
    struct Case {
        const char* name;
        // Filled by position in the table: radius in km, the most stations to keep, ids, and the
        // place presumed to be ours.
        CompetitorSettings settings;
        bool originFirst;  // our own station comes before the others in the feed
        std::vector<std::string> kept;
    };
    // "own" is ours; "c" is the nearest, "far" beyond 5 km, "nowhere" has no position.
    const std::vector<Case> cases{
        {"radius, ours first", {5, 10, {}, {}}, true, {"c", "a", "b", "e"}},
        {"radius, ours last", {5, 10, {}, {}}, false, {"c", "a", "b", "e"}},
        {"max cuts the farthest", {5, 2, {}, {}}, true, {"c", "a"}},
        {"max cuts the farthest, ours last", {5, 2, {}, {}}, false, {"c", "a"}},
        {"a wider radius", {20, 10, {}, {}}, true, {"c", "a", "b", "e", "far"}},
        {"ids win over radius and max",
         {1, 1, {"far", "nowhere", "b"}, {}},
         false,
         {"b", "far", "nowhere"}},
        {"ids naming ours and one absent", {5, 10, {"own", "absent", "a"}, {}}, true, {"a"}},
    };
    for (const Case& c : cases) {
        // A picker gathers stations as it goes, so each case needs a fresh one.
        CompetitorPicker picker(c.settings, "own");
        // Deliberately not sorted by distance: the order of the result has to come from the
        // picker, not from the feed.
        const std::vector<Competitor> feed{At("a", 1.5), At("far", 12.0),
                                           At("b", 3.0), At("nowhere", std::nullopt),
                                           At("c", 0.4), At("e", 4.9)};
        if (c.originFirst) picker.Origin(kHere);
        for (const Competitor& s : feed) {
            if (picker.Wants(s.id, s.position)) picker.Offer(s);
        }
        // Until this call the picker has had no place to measure from, so "far" could not be
        // turned away as it passed; it has to drop out now or in Take.
        if (!c.originFirst) picker.Origin(kHere);
        const auto kept = picker.Take();
        EXPECT_EQ(Ids(kept), c.kept) << c.name;
        for (const Competitor& k : kept) {
            // Only a station named by id can be kept without a position. It has no distance and
            // comes after those that have one, as "nowhere" does.
            if (k.position) {
                ASSERT_TRUE(k.distanceKm) << c.name << " " << k.id;
                EXPECT_NEAR(*k.distanceKm, DistanceKm(kHere, *k.position), 1e-9);
            } else {
                EXPECT_FALSE(k.distanceKm) << c.name << " " << k.id;
            }
        }
    }
}

TEST(Picker, WhatItNeverKeeps) {
    CompetitorPicker picker({5, 2, {}, {}}, "own");
    // Before our position, anything with a position may be kept.
    EXPECT_TRUE(picker.Wants("x", Position{10, 10}));
    // Our own id is refused even while our place is still unknown.
    EXPECT_FALSE(picker.Wants("own", kHere));
    EXPECT_FALSE(picker.Wants("x", std::nullopt));
    picker.Origin(kHere);
    EXPECT_FALSE(picker.Wants("x", Position{10, 10}));
    picker.Offer(At("a", 1));
    picker.Offer(At("b", 2));
    // Full: only nearer than the farthest kept is worth reading.
    EXPECT_FALSE(picker.Wants("x", At("x", 3).position));
    // At 0.5 km it would push out "b", the farthest kept at 2 km; the one at 3 km just above could
    // not.
    EXPECT_TRUE(picker.Wants("x", At("x", 0.5).position));
    // A station twice in the feed: its later entry stands.
    Competitor again = At("a", 1);
    again.town = "later";
    // Replaces the first "a" instead of taking another of the two places; otherwise "b" would be
    // lost.
    picker.Offer(again);
    const auto kept = picker.Take();
    ASSERT_EQ(Ids(kept), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(kept[0].town, "later");

    // Presumed where the last reading found us: chosen as they pass.
    CompetitorSettings presumed{5, 2, {}, kHere};
    CompetitorPicker same(presumed, "own");
    // With a presumed place the radius already applies, before any call to Origin.
    EXPECT_FALSE(same.Wants("x", Position{10, 10}));
    for (const char* id : {"a", "b", "c"}) {
        // Gives a 1 km, b 2 km and c 0.5 km. With two places, c arrives last and pushes out b,
        // leaving c then a.
        Competitor s = At(id, id[0] == 'c' ? 0.5 : 1.0 + (id[0] - 'a'));
        if (same.Wants(s.id, s.position)) same.Offer(s);
    }
    same.Origin(kHere);
    EXPECT_EQ(Ids(same.Take()), (std::vector<std::string>{"c", "a"}));
    // Moved 4 km north since: what was kept is placed again around the new place.
    CompetitorPicker moved(presumed, "own");
    // "far" is out of the 5 km radius around both places: 9.5 km from the presumed one, 5.5 km
    // from the new one.
    for (const Competitor& s : {At("a", 1), At("b", 4.5), At("far", 9.5)}) {
        if (moved.Wants(s.id, s.position)) moved.Offer(s);
    }
    moved.Origin(At("own", 4).position);
    const auto around = moved.Take();
    // The order turns round with the move: b at 4.5 km is now 0.5 km away, a at 1 km is now 3 km
    // away.
    ASSERT_EQ(Ids(around), (std::vector<std::string>{"b", "a"}));
    EXPECT_NEAR(*around[0].distanceKm, 0.5, 0.01);
    EXPECT_NEAR(*around[1].distanceKm, 3.0, 0.01);

    // Our station without a position: nobody is within a radius of it.
    CompetitorPicker lost({5, 10, {}, {}}, "own");
    lost.Offer(At("a", 1));
    lost.Origin(std::nullopt);
    EXPECT_TRUE(lost.Take().empty());
}

// Keeps the text as given beside its parsed value, which is empty when the text is no number. No
// date is set.
CompetitorPrice Price(const std::string& value) {
    return CompetitorPrice{value, ParseFeedValue(value), std::nullopt};
}

// The band includes its ends: 0.500 and 3.500 count, 0.499 and 3.501 do not. Values near zero are
// placeholders rather than implausible. A whole number such as "1839" is taken as thousandths, so
// "7810" is 7.810 and out of the band.
TEST(PriceStatus, PlaceholdersAndTypingErrorsAreLeftOut) {
    const std::vector<std::pair<const char*, PriceStatus>> cases{
        {"1.839", PriceStatus::Counted},     {"0.500", PriceStatus::Counted},
        {"3.500", PriceStatus::Counted},     {"1839", PriceStatus::Counted},
        {"0.001", PriceStatus::Placeholder}, {"0", PriceStatus::Placeholder},
        {"0.099", PriceStatus::Placeholder}, {"0.499", PriceStatus::Implausible},
        {"7.915", PriceStatus::Implausible}, {"7810", PriceStatus::Implausible},
        {"3.501", PriceStatus::Implausible}, {"pas un prix", PriceStatus::Unreadable},
        {"", PriceStatus::Unreadable},
    };
    for (const auto& [value, status] : cases) {
        EXPECT_EQ(StatusOf(Price(value)), status) << value;
    }
    EXPECT_STREQ(StatusLabel(PriceStatus::Placeholder), "prix factice");
}

// Fuels not listed stay empty, meaning the station does not sell them.
Competitor Selling(const std::string& id, std::vector<std::pair<Fuel, std::string>> prices) {
    Competitor c;
    c.id = id;
    for (auto& [fuel, value] : prices) c.prices[FuelIndex(fuel)] = Price(value);
    return c;
}

DisplayShown Sign(const std::string& name, std::vector<std::pair<std::size_t, std::string>> texts) {
    DisplayShown d;
    d.display = name;
    for (auto& [product, text] : texts) d.products[product] = ShownPrice{text, {}};
    return d;
}

// Places in the product table, shared by the signs, the fuel mapping and the medians. They are not
// fuel indexes: the mapping links one to the other.
constexpr std::size_t kSp98 = 0, kSp95 = 1, kGo = 3, kGpl = 4;

TEST(Market, MinMedianMaxGapAndRank) {
    const std::vector<Competitor> around{
        Selling("a", {{Fuel::Gazole, "1.799"}, {Fuel::SP98, "1.949"}}),
        Selling("b", {{Fuel::Gazole, "1.839"}, {Fuel::SP98, "0.001"}}),
        Selling("c", {{Fuel::Gazole, "7.915"}, {Fuel::SP98, "1.909"}}),
        Selling("d", {{Fuel::Gazole, "1.759"}, {Fuel::SP98, "7.810"}}),
        Selling("e", {{Fuel::Gazole, "1.819"}, {Fuel::GPLc, "0.999"}}),
    };
    // The first sign shows no SP98: the second's is ours.
    const std::vector<DisplayShown> shown{
        Sign("route", {{kGo, "1,829"}, {kSp95, "1,859"}}),
        Sign("autoroute", {{kGo, "1,999"}, {kSp98, "1,909"}, {kGpl, "9,999"}})};
    const auto market = MarketOf(around, shown, DefaultMapping());

    struct Row {
        std::size_t product;
        std::string shown;
        // Empty when our own text is not a plausible price; the text itself is still reported in
        // `shown`.
        std::optional<Milli> ours;
        int counted, leftOut;
        std::optional<Milli> min, max;
        std::optional<double> median, gap;
        std::optional<int> rank;
        int of;
    };
    // Rank is one more than the counted prices strictly below ours, out of the counted plus us.
    // For Gazole, 1759, 1799 and 1819 are below 1829: fourth of five. The median is (1799 + 1819)
    // / 2 = 1809, so the gap is +20. For SP98 we tie with the cheapest and stay first.
    const std::vector<Row> rows{
        // Two left out: the placeholder and the typing error.
        {kSp98, "1,909", 1909, 2, 2, 1909, 1949, 1929.0, -20.0, 1, 3},
        {kSp95, "1,859", 1859, 0, 0, {}, {}, {}, {}, 1, 1},
        // 1.759 1.799 1.819 1.839: the median between the middle two.
        {kGo, "1,829", 1829, 4, 1, 1759, 1839, 1809.0, 20.0, 4, 5},
        // Our own typing error is no price to rank.
        {kGpl, "9,999", {}, 1, 0, 999, 999, 999.0, {}, {}, 2},
    };
    // Only products that a sign shows get a row, in product order, so SUPER has none here. The
    // size must match before the rows are paired by index.
    ASSERT_EQ(market.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProductMarket& m = market[i];
        const Row& r = rows[i];
        SCOPED_TRACE(kProducts[r.product].label);
        EXPECT_EQ(m.product, r.product);
        EXPECT_EQ(m.shown, r.shown);
        EXPECT_EQ(m.ours, r.ours);
        EXPECT_EQ(m.counted, r.counted);
        EXPECT_EQ(m.leftOut, r.leftOut);
        EXPECT_EQ(m.min, r.min);
        EXPECT_EQ(m.max, r.max);
        EXPECT_EQ(m.median, r.median);
        EXPECT_EQ(m.gapToMedian, r.gap);
        EXPECT_EQ(m.rank, r.rank);
        EXPECT_EQ(m.rankOf, r.of);
    }
    const LocalMedians medians = MediansOf(market);
    EXPECT_EQ(medians[kGo], 1809.0);
    // SP95 is on our sign but nobody around sells it, so its row exists without a median.
    EXPECT_EQ(medians[kSp95], std::nullopt);
    EXPECT_EQ(medians[2], std::nullopt);  // SUPER: no fuel by default
}

TEST(Market, OddCountsTiesAndTheMapping) {
    const std::vector<Competitor> around{Selling("a", {{Fuel::E10, "1.799"}}),
                                         Selling("b", {{Fuel::E10, "1.829"}}),
                                         Selling("c", {{Fuel::E10, "1.829"}})};
    // Starts with no product linked to any fuel, so only SUPER can be matched.
    FuelMapping mapping{};
    mapping[2] = Fuel::E10;  // SUPER sold as E10
    const auto market = MarketOf(around, {Sign("route", {{2, "1,829"}})}, mapping);
    ASSERT_EQ(market.size(), 1u);
    EXPECT_EQ(market[0].fuel, Fuel::E10);
    // Three prices, 1799, 1829 and 1829: the middle one is taken as it is.
    EXPECT_EQ(market[0].median, 1829.0);
    EXPECT_EQ(market[0].gapToMedian, 0.0);
    // Level with two: behind only the one cheaper.
    EXPECT_EQ(market[0].rank, 2);
    EXPECT_EQ(market[0].rankOf, 4);

    // A narrower band, as the guard's settings may give: 1.829 is out of it.
    const auto narrow = MarketOf(around, {Sign("route", {{2, "1,809"}})}, mapping, {1700, 1820});
    // Only 1799 fits between 1700 and 1820. Both 1829s leave the median and the rank, so ours at
    // 1809 is second of two.
    EXPECT_EQ(narrow[0].counted, 1);
    EXPECT_EQ(narrow[0].leftOut, 2);
    EXPECT_EQ(narrow[0].median, 1799.0);
    EXPECT_EQ(narrow[0].rank, 2);
    EXPECT_EQ(StatusOf(Price("1.829"), {1700, 1820}), PriceStatus::Implausible);
}

}  // namespace
}  // namespace totem::declaration
