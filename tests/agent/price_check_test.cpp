// Which price sets may go to a display.
#include "agent/price_check.h"

#include <gtest/gtest.h>

namespace totem::agent {
namespace {

struct Case {
    const char* name;
    PriceTexts prices;
    bool force;
    PriceVerdict::Kind kind;
    std::optional<std::size_t> product;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PriceCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(PriceCheckTest, Judges) {
    const Case& c = GetParam();
    const auto pattern = CompilePattern(kDefaultPricePattern, nullptr);
    ASSERT_TRUE(pattern);
    const PriceVerdict v = CheckPrices(c.prices, *pattern, c.force);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.product, c.product);
    EXPECT_EQ(v.message.empty(), c.kind == PriceVerdict::Ok) << v.message;
}

const std::string k46(46, '1');

INSTANTIATE_TEST_SUITE_P(
    Prices, PriceCheckTest,
    ::testing::Values(
        Case{"six_good_prices",
             {"1,899", "1,859", "1,799", "1,659", "0,999", "1,701"},
             false,
             PriceVerdict::Ok,
             {}},
        Case{
            "empty_texts_are_not_sent", {"", "1,859", "", "", "", ""}, false, PriceVerdict::Ok, {}},
        Case{"nothing_to_send", {"", "", "", "", "", ""}, true, PriceVerdict::Unsendable, {}},
        Case{"a_dot_for_a_comma_names_the_product",
             {"1,899", "", "", "1.659", "", ""},
             false,
             PriceVerdict::BadFormat,
             3},
        Case{"the_pattern_is_anchored",
             {"", "", "", "", "", "11,6590"},
             false,
             PriceVerdict::BadFormat,
             5},
        Case{"force_passes_the_pattern", {"1.9", "", "", "", "", ""}, true, PriceVerdict::Ok, {}},
        Case{"an_accent_is_refused_even_forced",
             {"", "é", "", "", "", ""},
             true,
             PriceVerdict::Unsendable,
             1},
        Case{"a_control_byte_is_refused",
             {"", "", "1,8\x03", "", "", ""},
             true,
             PriceVerdict::Unsendable,
             2},
        Case{"over_45_bytes_is_refused_even_forced",
             {k46, "", "", "", "", ""},
             true,
             PriceVerdict::Unsendable,
             {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PricePattern, ABadPatternIsRefusedWithItsReason) {
    std::string why;
    EXPECT_FALSE(CompilePattern("^[0-9", &why));
    EXPECT_NE(why.find("motif"), std::string::npos);
}

}  // namespace
}  // namespace totem::agent
