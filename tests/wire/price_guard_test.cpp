// The guard against typing errors, from a table: the typos real feed files
// carry, moves on either side of the threshold, with and without a shown
// price and a local median.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/price_guard.h"

namespace totem::wire {
namespace {

// Products by their index in kProducts.
constexpr std::size_t kSp98 = 0, kSp95 = 1, kGo = 3;

// One price the guard must hold back. The words are compared to the letter, so a change in
// rounding, spacing or wording of the message breaks the table.
struct Expected {
    std::size_t product;
    GuardRule rule;
    std::string words;
};

// One row: prices asked as product index and text, what the sign shows (nullopt when nothing is
// known), the medians, and what must be held back in order. An empty held list means that the
// whole set passes.
struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> asked;
    std::optional<PriceTexts> shown;
    LocalMedians medians;
    std::vector<Expected> held;
};

// Fills a whole sign from the three products the table uses and leaves the others blank. An empty
// argument means that product has no shown price, so the move rule has nothing to compare with.
PriceTexts Shown(std::string sp98, std::string sp95, std::string go) {
    return {sp98, sp95, "", go, "", ""};
}

// Percentages in the expected words are rounded to a tenth, and a zero tenth is dropped: 1,999
// against 1,785 is +11.99 %, written "+12 %", and 1,600 against 1,785 is -10.36 %, written "-10,4
// %".
TEST(PriceGuard, HoldsBackWhatLooksLikeATypo) {
    // GO at 7,915 is also about 369 % above this 1,689, yet its rows expect Band alone: a price
    // outside the band is not reported a second time as a move.
    const PriceTexts usual = Shown("1,899", "1,785", "1,689");
    const LocalMedians none{};
    LocalMedians sp95At1600{};
    // Medians are in millionths of a euro, so this is 1,600 €. The other products keep their
    // initial entry, which the row asking for GO relies on.
    sp95At1600[kSp95] = 1'600'000;
    const std::vector<Case> cases = {
        {"gazole at 7.915, as published",
         {{kGo, "7.915"}},
         usual,
         none,
         {{kGo, GuardRule::Band, "GO 7,915 € : hors de la plage plausible 0,500–3,500 €"}}},
        {"sp98 at 7.810 with the gazole typo in the same set",
         {{kSp98, "7,810"}, {kGo, "7,915"}},
         usual,
         none,
         {{kSp98, GuardRule::Band, "SP98 7,810 € : hors de la plage plausible 0,500–3,500 €"},
          {kGo, GuardRule::Band, "GO 7,915 € : hors de la plage plausible 0,500–3,500 €"}}},
        {"placeholder 0.001",
         {{kSp95, "0,001"}},
         usual,
         none,
         {{kSp95, GuardRule::Band, "SP95 0,001 € : hors de la plage plausible 0,500–3,500 €"}}},
        {"decimal slip 1.0859 -> 10.859: the band alone, not the move too",
         {{kGo, "10,859"}},
         Shown("", "", "1,0859"),
         none,
         {{kGo, GuardRule::Band, "GO 10,859 € : hors de la plage plausible 0,500–3,500 €"}}},
        {"a move of 8.1 %",
         {{kGo, "1,081"}},
         Shown("", "", "1,000"),
         none,
         {{kGo, GuardRule::Move,
           "GO 1,081 € : +8,1 % par rapport au prix affiché 1,000 € (au-delà de 8 %)"}}},
        {"a move of 7.9 %", {{kGo, "1,079"}}, Shown("", "", "1,000"), none, {}},
        {"a move of exactly 8 % passes", {{kGo, "1,080"}}, Shown("", "", "1,000"), none, {}},
        {"a fall counts as a rise does",
         {{kSp95, "1,600"}},
         usual,
         none,
         {{kSp95, GuardRule::Move,
           "SP95 1,600 € : -10,4 % par rapport au prix affiché 1,785 € (au-delà de 8 %)"}}},
        {"a rise of 12 %",
         {{kSp95, "1,999"}},
         usual,
         none,
         {{kSp95, GuardRule::Move,
           "SP95 1,999 € : +12 % par rapport au prix affiché 1,785 € (au-delà de 8 %)"}}},
        {"no shown price: the band alone", {{kSp95, "1,999"}}, std::nullopt, none, {}},
        {"no shown price and out of the band",
         {{kSp95, "4,000"}},
         std::nullopt,
         none,
         {{kSp95, GuardRule::Band, "SP95 4,000 € : hors de la plage plausible 0,500–3,500 €"}}},
        {"the band's own ends pass", {{kSp98, "0,500"}, {kSp95, "3,500"}}, std::nullopt, none, {}},
        {"just past the band's end",
         {{kSp95, "3,501"}},
         std::nullopt,
         none,
         {{kSp95, GuardRule::Band, "SP95 3,501 € : hors de la plage plausible 0,500–3,500 €"}}},
        {"a median known",
         {{kSp95, "1,785"}},
         std::nullopt,
         sp95At1600,
         {{kSp95, GuardRule::Median,
           "SP95 1,785 € : +11,6 % par rapport à la médiane locale 1,600 € (au-delà de 10 %)"}}},
        {"a median known, the price within it", {{kSp95, "1,700"}}, std::nullopt, sp95At1600, {}},
        {"a median of another product says nothing of this one",
         {{kGo, "1,785"}},
         std::nullopt,
         sp95At1600,
         {}},
        {"far from both the sign and the median",
         {{kSp95, "1,785"}},
         Shown("", "1,600", ""),
         sp95At1600,
         {{kSp95, GuardRule::Move,
           "SP95 1,785 € : +11,6 % par rapport au prix affiché 1,600 € (au-delà de 8 %)"},
          {kSp95, GuardRule::Median,
           "SP95 1,785 € : +11,6 % par rapport à la médiane locale 1,600 € (au-delà de 10 %)"}}},
        {"a blank takes the price off: nothing to guard", {{kGo, ""}}, usual, none, {}},
        {"a text that is no number is the format's to judge", {{kGo, "PROMO"}}, usual, none, {}},
        {"a shown text that is no number gives no move", {{kGo, "1,999"}},
         Shown("", "", "--"), none, {}},
    };
    for (const Case& c : cases) {
        NamedPrices asked;
        // Only the products the row names are set. The others stay unasked, which is not the same
        // as asking for a blank.
        for (const auto& [p, text] : c.asked) asked[p] = text;
        // Default settings: the expected words quote their limits (0,500–3,500 €, 8 %, 10 %), so
        // changing a default means changing the rows too.
        const auto held = GuardPrices(asked, c.shown, c.medians, GuardSettings{});
        // Fatal on purpose: the loop below indexes both lists with the same i and would run past
        // the shorter one.
        ASSERT_EQ(held.size(), c.held.size()) << c.name << ": " << HeldBackLine(held);
        // Compared position by position, so order counts: products by rising index, and for one
        // product Move before Median.
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(held[i].product, c.held[i].product) << c.name;
            EXPECT_EQ(held[i].rule, c.held[i].rule) << c.name;
            EXPECT_EQ(held[i].words, c.held[i].words) << c.name;
            // The price must equal the text as asked: the first row asks "7.915" with a point,
            // while its words show 7,915 with a comma.
            EXPECT_EQ(held[i].price, *asked[held[i].product]) << c.name;
        }
    }
}

// Checks that the limits come from the settings passed in, in the decision and in the message
// alike.
TEST(PriceGuard, FollowsItsSettings) {
    GuardSettings wide;
    wide.minMicros = 100'000;
    wide.maxMicros = 9'000'000;
    // Basis points are hundredths of a percent: 1250 is 12,5 %.
    wide.maxMoveBasisPoints = 1250;
    NamedPrices asked;
    asked[kGo] = "7,915";
    // 7,915 lies between 0,100 and 9,000 here, and with neither a shown price nor a median no
    // other rule applies.
    EXPECT_TRUE(GuardPrices(asked, std::nullopt, {}, wide).empty());
    asked[kGo] = "1,999";
    // 1,999 / 1,700 is 1.1759, a rise of 17,6 %, still above the widened 12,5 %.
    const auto held = GuardPrices(asked, Shown("", "", "1,700"), {}, wide);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].words,
              "GO 1,999 € : +17,6 % par rapport au prix affiché 1,700 € (au-delà de 12,5 %)");
}

}  // namespace
}  // namespace totem::wire
