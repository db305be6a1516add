// Declared against shown, for one display, from a table of situations.
#include "declaration/compare.h"

#include <gtest/gtest.h>

namespace totem::declaration {
namespace {

using namespace std::chrono;

constexpr std::size_t kGo = 3;  // in kProducts, sold as Gazole by default
// Handed to Compare as the present moment, so the results do not depend on the machine's clock.
const Instant kNow = sys_days{year(2026) / 12 / 10} + hours(12);
// The limit itself is outside the grace: a sign changed 19 minutes ago is still waiting, one
// changed 20 minutes ago is judged.
constexpr minutes kGrace{20};
// Lies far outside the prices and minutes of the table. A plain -1 would not do, because negative
// minutes are meaningful: they stand for the future.
constexpr int kNone = -100000;

// A negative count gives a later instant: Ago(-10) is ten minutes after kNow, used for the
// shortage to come.
Instant Ago(int m) { return kNow - minutes(m); }

// One situation and its expected verdict. Times are minutes back from kNow, so a smaller number is
// more recent.
struct Case {
    const char* name;
    const char* shown;  // the GO row of the sign
    int shownAgo;       // minutes since the sign changed to it
    // In thousandths: 1739 matches "1,739" and "1.739", and 1740 matches "1,74".
    Milli declared;     // kNone: not declared
    int declaredAgo;    // minutes since its maj
    int shortageAgo;    // kNone: no shortage
    int shortageEndAgo;
    CheckState state;
    // The more recent of the sign's change and the declaration or shortage that decides the state.
    // Shown 300 and declared 100 minutes ago gives 100; shown 60 and in shortage for 500 gives 60.
    int sinceAgo;
};

TEST(Compare, OneProductAgainstItsDeclaration) {
    const std::vector<Case> cases{
        {"same price", "1,739", 300, 1739, 400, kNone, kNone, CheckState::Conforme, 300},
        {"same price declared after", "1,739", 300, 1739, 100, kNone, kNone, CheckState::Conforme,
         100},
        {"declared in thousandths, shown with a point", "1.739", 300, 1739, 10, kNone, kNone,
         CheckState::Conforme, 10},
        {"two decimals on the sign", "1,74", 300, 1740, 300, kNone, kNone, CheckState::Conforme,
         300},
        {"different, declared after the change", "1,759", 300, 1739, 200, kNone, kNone,
         CheckState::Ecart, 200},
        {"different, declared within the grace before", "1,759", 300, 1739, 310, kNone, kNone,
         CheckState::Ecart, 300},
        {"the sign changed, the declaration did not follow", "1,759", 300, 1739, 321, kNone, kNone,
         CheckState::DeclarationAncienne, 300},
        {"an old declaration that still matches", "1,739", 30, 1739, 5000, kNone, kNone,
         CheckState::Conforme, 30},
        {"changed on the sign within the grace", "1,759", 19, 1739, 5000, kNone, kNone,
         CheckState::EnAttente, 19},
        {"the grace is over", "1,759", 20, 1739, 5000, kNone, kNone,
         CheckState::DeclarationAncienne, 20},
        {"matching at once, no need to wait", "1,759", 1, 1759, 0, kNone, kNone,
         CheckState::Conforme, 0},
        {"not declared", "1,739", 300, kNone, 0, kNone, kNone, CheckState::NonDeclare, 300},
        {"not declared, within the grace", "1,739", 5, kNone, 0, kNone, kNone,
         CheckState::EnAttente, 5},
        {"the sign's text is no price", "--,---", 300, 1739, 300, kNone, kNone, CheckState::Ecart,
         300},
        {"shortage declared, price shown", "1,739", 300, 1739, 400, 100, kNone,
         CheckState::RuptureDeclaree, 100},
        {"shortage declared before the price went up", "1,739", 60, kNone, 0, 500, kNone,
         CheckState::RuptureDeclaree, 60},
        {"shortage over", "1,739", 300, 1739, 400, 200, 100, CheckState::Conforme, 300},
        {"shortage to come", "1,739", 300, 1739, 400, -10, kNone, CheckState::Conforme, 300},
    };
    for (const Case& c : cases) {
        Declaration d;
        if (c.declared != kNone) {
            d.prices[FuelIndex(Fuel::Gazole)] = DeclaredPrice{c.declared, Ago(c.declaredAgo)};
        }
        // Without an end the shortage stays open. With a start 200 and an end 100 minutes ago it
        // is over, and the price is compared as usual.
        if (c.shortageAgo != kNone) {
            Shortage s{Ago(c.shortageAgo), std::nullopt, false};
            if (c.shortageEndAgo != kNone) s.until = Ago(c.shortageEndAgo);
            d.shortages[FuelIndex(Fuel::Gazole)] = s;
        }
        DisplayShown shown{"route", {}};
        shown.products[kGo] = ShownPrice{c.shown, Ago(c.shownAgo)};
        const auto checks = Compare(d, {shown}, DefaultMapping(), kGrace, kNow);
        ASSERT_EQ(checks.size(), 1u) << c.name;
        // Stops the test before products[0] is read from an empty list.
        ASSERT_FALSE(checks[0].products.empty()) << c.name;
        const ProductCheck& p = checks[0].products[0];
        EXPECT_EQ(p.product, kGo) << c.name;
        EXPECT_EQ(p.fuel, Fuel::Gazole) << c.name;
        // Comparing the codes as std::string compares their text and makes a failure readable by
        // name.
        EXPECT_EQ(StateCode(p.state), std::string(StateCode(c.state))) << c.name;
        EXPECT_EQ(p.since, Ago(c.sinceAgo)) << c.name;
        EXPECT_EQ(p.shown, c.shown) << c.name;
        EXPECT_EQ(p.declared, c.declared == kNone ? std::nullopt : std::optional(c.declared))
            << c.name;
        // The wait ends one grace after the sign changed: for a change 19 minutes ago, that is one
        // minute after kNow.
        if (c.state == CheckState::EnAttente) {
            EXPECT_EQ(p.until, Ago(c.shownAgo) + kGrace) << c.name;
        }
    }
}

// Two displays are checked against one declaration, to cover the order of the results, products
// without a fuel and fuels without a row.
TEST(Compare, EveryProductOfEveryDisplay) {
    Declaration d;
    // Declared ten minutes after the signs changed, so the road's 1,749 is a plain difference
    // rather than an old declaration, while the shop's 1,739 conforms.
    d.prices[FuelIndex(Fuel::Gazole)] = DeclaredPrice{1739, Ago(490)};
    d.prices[FuelIndex(Fuel::SP98)] = DeclaredPrice{1899, Ago(600)};
    d.prices[FuelIndex(Fuel::E10)] = DeclaredPrice{1799, Ago(600)};
    d.prices[FuelIndex(Fuel::GPLc)] = DeclaredPrice{999, Ago(600)};
    // SP95 has both a shortage and a price equal to the sign's; the shortage must win.
    d.shortages[FuelIndex(Fuel::SP95)] = Shortage{Ago(60), std::nullopt, false};
    d.prices[FuelIndex(Fuel::SP95)] = DeclaredPrice{1859, Ago(900)};

    DisplayShown road{"route", {}};
    road.products[0] = ShownPrice{"1,899", Ago(500)};  // SP98
    road.products[1] = ShownPrice{"1,859", Ago(500)};  // SP95, in shortage
    road.products[2] = ShownPrice{"1,799", Ago(500)};  // SUPER
    road.products[3] = ShownPrice{"1,749", Ago(500)};  // GO
    road.products[5] = ShownPrice{"1,779", Ago(500)};  // GO froid
    DisplayShown shop{"boutique", {}};
    shop.products[3] = ShownPrice{"1,739", Ago(500)};
    shop.products[4] = ShownPrice{"", Ago(500)};  // a blank row is not shown

    // Indexed by product: row 2, SUPER, has no fuel by default and is given E10 here.
    FuelMapping e10OnSuper = DefaultMapping();
    e10OnSuper[2] = Fuel::E10;

    // Writes each check as product/fuel=state, with "-" for a side that is absent. Every entry
    // ends in a space, so the expected strings do too.
    const auto summary = [](const DisplayCheck& c) {
        std::string s;
        for (const ProductCheck& p : c.products) {
            s += (p.product ? kProducts[*p.product].label : "-") + std::string("/") +
                 (p.fuel ? FuelName(*p.fuel) : "-") + "=" + StateCode(p.state) + " ";
        }
        return s;
    };
    auto checks = Compare(d, {road, shop}, DefaultMapping(), kGrace, kNow);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].display, "route");
    // Shown rows come first in product order, then the fuels declared with a price but not shown.
    EXPECT_EQ(summary(checks[0]),
              "SP98/SP98=conforme SP95/SP95=rupture_declaree SUPER/-=sans_equivalent "
              "GO/Gazole=ecart GO froid/-=sans_equivalent -/GPLc=non_affiche -/E10=non_affiche ");
    // The blank row 4 leaves no entry. Nor does SP95, which this sign does not show: it is in
    // shortage, so it is not reported as missing.
    EXPECT_EQ(summary(checks[1]),
              "GO/Gazole=conforme -/GPLc=non_affiche -/E10=non_affiche -/SP98=non_affiche ");
    // This index is a place in the result, not a product number; the two agree for the road only
    // because rows 0 to 3 are all shown.
    EXPECT_EQ(checks[0].products[3].declared, 1739);
    EXPECT_EQ(checks[0].products[3].shown, "1,749");

    // With E10 on SUPER, 1,799 meets the declared 1799 and conforms, and E10 leaves the list of
    // fuels not shown.
    checks = Compare(d, {road}, e10OnSuper, kGrace, kNow);
    EXPECT_EQ(summary(checks[0]),
              "SP98/SP98=conforme SP95/SP95=rupture_declaree SUPER/E10=conforme "
              "GO/Gazole=ecart GO froid/-=sans_equivalent -/GPLc=non_affiche ");
}

}  // namespace
}  // namespace totem::declaration
