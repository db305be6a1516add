// Which price sets may go to a display, and how a refused price is told.
#include "station/price_check.h"

#include <gtest/gtest.h>

#include "station/price_form.h"

namespace totem::station {
namespace {

// One CheckPrices call and the verdict it must give. The six texts stand in product order, an
// empty one meaning no price for that product, and force waives the pattern but not the limits on
// what can be sent.
struct Case {
    const char* name;
    PriceTexts prices;
    bool force;
    PriceVerdict::Kind kind;
    // Zero-based index of the text at fault: "1.659" in fourth place gives 3. It stays empty when
    // the set passes, and also when the refusal is not pinned on one product, as when there is
    // nothing to send.
    std::optional<std::size_t> product;
};

// GoogleTest finds this overload through the argument's type and prints a failing row by its name
// instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PriceCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(PriceCheckTest, Judges) {
    const Case& c = GetParam();
    // Rows are judged by the default pattern, so changing that default can change the verdict of
    // the unforced ones.
    const PriceVerdict v = CheckPrices(c.prices, PricePattern(), c.force);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.product, c.product);
    // Message and refusal go together: an accepted set carries no text, and a refused one must say
    // something.
    EXPECT_EQ(v.message.empty(), c.kind == PriceVerdict::Ok) << v.message;
}

// One byte past 45, and digits throughout, so that the length is what gets the text refused rather
// than a character in it.
const std::string k46(46, '1');

// The anchoring row uses "11,6590" because it contains "1,659": a search without anchors would
// find that piece and let the price through. The accent, control byte and 46-byte rows set force,
// so the pattern cannot be what refuses them. Row names become test names, so they must be unique
// and keep to letters, digits and underscores.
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

TEST(PriceCheck, ARefusalSaysTheFormExpected) {
    const PriceVerdict v = CheckPrices({"1.859", "", "", "", "", ""}, PricePattern(), false);
    EXPECT_EQ(v.message,
              "le prix SP98 « 1.859 » n'est pas au format de l'afficheur "
              "(1,859 attendu : un chiffre, une virgule, trois chiffres)");
    // A pattern with no words of its own is quoted.
    const auto odd = PricePattern::Compile("^(1|2),[0-9]{3}$");
    ASSERT_TRUE(odd);
    // "3,000" has the default form and fails here just because its first digit is neither 1 nor 2,
    // which shows that the pattern passed in is the one applied.
    EXPECT_EQ(CheckPrices({"", "", "3,000", "", "", ""}, *odd, false).message,
              "le prix SUPER « 3,000 » n'est pas au format de l'afficheur "
              "(attendu : le motif « ^(1|2),[0-9]{3}$ »)");
}

TEST(PricePattern, CompilesRe2OrSaysWhyInFrench) {
    const struct {
        // A std::string, since some rows are built by repetition. The length limit is tested on
        // both sides: kMaxPatternLength characters compile, one more is refused.
        std::string pattern;
        const char* error;  // start of the refusal; nullptr: compiles
    } cases[] = {
        {"^\\d,\\d{3}$", nullptr},
        {std::string(100, '(') + "[0-9]" + std::string(100, ')'), nullptr},
        {std::string(kMaxPatternLength, 'a'), nullptr},
        {"^[0-9", "motif de prix invalide : crochet « ] » manquant (« [0-9 »)"},
        {"([0-9]", "motif de prix invalide : parenthèses mal appariées"},
        {"a{1001}", "motif de prix invalide : nombre de répétitions invalide"},
        {"*1", "motif de prix invalide : répétition sans rien à répéter"},
        {"\\", "motif de prix invalide : « \\ » à la fin"},
        // What overflowed std::regex's stack is refused before it is parsed.
        {std::string(50'000, '(') + std::string(50'000, ')'), "motif de prix trop long (100000"},
        {std::string(kMaxPatternLength + 1, 'a'), "motif de prix trop long"},
    };
    for (const auto& c : cases) {
        const auto p = PricePattern::Compile(c.pattern);
        // Cut to 40 characters because one of the patterns is 100,000 long and would flood the
        // failure output.
        const std::string shown = c.pattern.substr(0, 40);
        if (c.error == nullptr) {
            // The streamed part runs only when the check fails, so error() is not read from a
            // pattern that compiled.
            EXPECT_TRUE(p) << shown << " → " << p.error().words;
        } else {
            ASSERT_FALSE(p) << shown;
            // With a start position of 0, rfind can match only at index 0, which makes this a
            // "starts with" test; the rest of the message is left free.
            EXPECT_EQ(p.error().words.rfind(c.error, 0), 0u) << shown << " → " << p.error().words;
        }
    }
}

TEST(PricePattern, SearchesAsTheAgentAlwaysHas) {
    const auto loose = PricePattern::Compile("[0-9],[0-9]");
    ASSERT_TRUE(loose);
    // Matches looks for the pattern anywhere in the text, here finding "1,8" in the middle. A
    // pattern that must cover the whole price has to carry its own ^ and $.
    EXPECT_TRUE(loose->Matches("prix 1,8 ou 2"));
    EXPECT_FALSE(loose->Matches("1.8"));
    EXPECT_EQ(PricePattern().Text(), kDefaultPricePattern);
    EXPECT_TRUE(PricePattern().Matches("0,999"));
    // In some regex engines $ also matches just before a final newline; here it must not, or a
    // line break would go out with the price.
    EXPECT_FALSE(PricePattern().Matches("0,999\n"));
}

// The example takes the smallest count each piece allows and fills it with the digits 1, 8, 5, 9
// in turn, carrying on across separators. So {1,2} then {3} gives "1,859", {12} runs through the
// four digits three times, and {0,2} followed by an optional digit leaves just the space.
TEST(PriceForm, TellsSimplePatternsInWords) {
    const struct {
        const char* pattern;
        const char* example;  // nullptr: no words for it
        const char* words;
    } cases[] = {
        {kDefaultPricePattern, "1,859", "un chiffre, une virgule, trois chiffres"},
        {"^[0-9]{1,2},[0-9]{3}$", "1,859", "un ou deux chiffres, une virgule, trois chiffres"},
        {"^\\d\\.\\d\\d$", "1.85", "un chiffre, un point, deux chiffres"},
        {"^[0-9]+,[0-9]{2,4}$", "1,85",
         "au moins un chiffre, une virgule, de deux à quatre chiffres"},
        {"^[0-9]{0,2} [0-9]?$", " ", "jusqu'à deux chiffres, une espace, un chiffre facultatif"},
        {"^[0-9]{12}$", "185918591859", "12 chiffres"},
        {"[0-9],[0-9]{3}", nullptr, nullptr},  // unanchored: text may surround it
        {"^[0-9].[0-9]$", nullptr, nullptr},   // a bare dot is any character
        {"^(1|2),[0-9]$", nullptr, nullptr},
        {"^[0-9]{3,1}$", nullptr, nullptr},
        {"^[0-9]{02}$", nullptr, nullptr},  // RE2 reads "{02}" as text
        {"^,{2}$", nullptr, nullptr},
        {"^$", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto form = DescribePriceForm(c.pattern);
        if (c.example == nullptr) {
            EXPECT_FALSE(form) << c.pattern << " → " << form->words;
            // Moves on before the checks below, which read through a form that is empty here.
            continue;
        }
        ASSERT_TRUE(form) << c.pattern;
        EXPECT_EQ(form->example, c.example) << c.pattern;
        EXPECT_EQ(form->words, c.words) << c.pattern;
        // The example is a price the pattern takes.
        EXPECT_TRUE(PricePattern::Compile(c.pattern)->Matches(form->example)) << c.pattern;
    }
}

}  // namespace
}  // namespace totem::station
