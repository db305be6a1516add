// Text between the platform's Unicode and the fields' Windows-1252.
#include "app/cp1252.h"

#include <gtest/gtest.h>

namespace totem {
namespace {

// An unconvertible character refuses the whole text, not just itself: "1,5😀" yields nullopt
// although its first three characters exist in Windows-1252.
TEST(Cp1252, ConvertsWhatItHasAndRefusesTheRest) {
    const struct {
        const char* utf8;
        std::optional<std::string> cp1252;
    } cases[] = {
        {"1,859", "1,859"},
        {"é", "\xE9"},
        {"€", "\x80"},
        {"Œ", "\x8C"},
        {"ÿ", "\xFF"},
        {"ĉ", std::nullopt},         // not in the code page
        {"1,5😀", std::nullopt},      // beyond the BMP
        {"\xC3", std::nullopt},      // cut short
        {"\xC0\xAE", std::nullopt},  // overlong
        {"\xFF", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},  // a lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    // The expected text is split in two because a hex escape swallows every hex digit after it:
    // "\x801" would be read as one escape.
    EXPECT_EQ(Utf16ToCp1252(u"€1,5é"),
              "\x80"
              "1,5\xE9");
    EXPECT_EQ(Utf16ToCp1252(u"\xD83D\xDE00"), std::nullopt);
    EXPECT_EQ(Utf16ToCp1252(u"\x0109"), std::nullopt);
}

// The flag is set to true before each call, so a false afterwards can come only from the call.
TEST(Cp1252, AWindowHoldsAMissingCharacterAsTheSubstitute) {
    bool exact = true;
    EXPECT_EQ(Utf16ToCp1252Substituting(u"1,5\x0109€", &exact), "1,5\xBF\x80");
    EXPECT_FALSE(exact);
    exact = true;
    EXPECT_EQ(Utf16ToCp1252Substituting(u"1,859", &exact), "1,859");
    EXPECT_TRUE(exact);
}

TEST(Cp1252, EveryByteComesBackUnchanged) {
    std::string all;
    // Counting in an int lets the loop end: an unsigned char would go from 255 back to 0.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
}

}  // namespace
}  // namespace totem
