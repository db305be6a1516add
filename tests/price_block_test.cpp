// The block and its check byte, from vectors worked out by hand.
#include "link/price_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace totem {
namespace {

// Takes only the `length` bytes in use. The unused tail of the array is checked by a separate
// loop, so a stray byte there does not show up as a framing difference.
std::vector<std::uint8_t> Bytes(const PriceBlock& b) {
    return {b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(b.length)};
}

// The expected block is built here without calling BuildBlock: three fixed bytes, the payload,
// then 0x03. That adds 4 to the payload's length, and the check byte is not part of it because the
// block keeps it in `bcc`.
std::vector<std::uint8_t> Framed(const std::string& payload) {
    std::vector<std::uint8_t> v{0x02, 0x33, 0x30};
    v.insert(v.end(), payload.begin(), payload.end());
    v.push_back(0x03);
    return v;
}

// `length` counts the framing too: "81,111" has 6 characters and gives 10. `bcc` is the XOR of all
// the bytes after the first: 0x33 ^ 0x30 ^ 0x03 is 0, which is the result for an empty payload,
// and "81,111" brings it to 0x14.
struct BlockCase {
    const char* name;
    std::string payload;
    std::size_t length;
    std::uint8_t bcc;
};

// Test names already say which case failed; no byte dumps.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockVectors : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockVectors, FramesThePayloadAndChecksIt) {
    const BlockCase& c = GetParam();
    const auto block = BuildBlock(c.payload);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->length, c.length);
    EXPECT_EQ(Bytes(*block), Framed(c.payload));
    EXPECT_EQ(block->bcc, c.bcc);
    // The rest of the assembly buffer stays zero.
    for (std::size_t i = block->length; i < kBlockBufferSize; ++i)
        EXPECT_EQ(block->bytes[i], 0) << i;
}

// In "Longest" the 45 nines cancel in pairs and leave a single '9' in the XOR. 45 + 4 gives the
// length of 49.
INSTANTIATE_TEST_SUITE_P(
    Vectors, BlockVectors,
    ::testing::Values(BlockCase{"OnlySp98", "81,111", 10, 0x14},
                      BlockCase{"TestPrices", "81,11172,22213,33334,44465,55596,666", 40, 0x02},
                      BlockCase{"Empty", "", 4, 0x00}, BlockCase{"OnlyGo", "34,444", 10, 0x1F},
                      BlockCase{"PointAndLetters", "81.5abc", 11,
                                0x33 ^ 0x30 ^ 0x03 ^ '8' ^ '1' ^ '.' ^ '5' ^ 'a' ^ 'b' ^ 'c'},
                      BlockCase{"Longest", std::string(45, '9'), 49, 0x33 ^ 0x30 ^ 0x03 ^ '9'}),
    [](const auto& info) { return info.param.name; });

// 45 characters is the last length accepted, and both functions must agree on each refusal.
TEST(BlockLimits, RefusesWhatCannotGoOutExactly) {
    EXPECT_EQ(CheckPayload(std::string(45, '1')), PayloadCheck::Ok);
    EXPECT_EQ(CheckPayload(std::string(46, '1')), PayloadCheck::TooLong);
    EXPECT_FALSE(BuildBlock(std::string(46, '1')).has_value());
    // A 7-bit line would drop the top bit; a control byte would break the framing.
    for (const char bad : {'\x00', '\x03', '\x04', '\x1F', '\x7F', '\x80', '\xE9'}) {
        // Adding a char appends even a zero byte, so that case too is a payload of 5 characters.
        const std::string payload = std::string("81,1") + bad;
        EXPECT_EQ(CheckPayload(payload), PayloadCheck::BadCharacter) << int(bad);
        EXPECT_FALSE(BuildBlock(payload).has_value()) << int(bad);
    }
    // Space and tilde are the two ends of the accepted range; 0x1F and 0x7F above lie just outside
    // it.
    EXPECT_EQ(CheckPayload(" ~"), PayloadCheck::Ok);
}

// An item is one product digit followed by the text as it stands, with nothing between items: 8,
// 7, 1, 3, 6 and 9 in the order of the boxes. An empty text drops its digit too.
TEST(ComposePayload, OneItemPerFilledPriceInProductOrder) {
    const struct {
        PriceTexts prices;
        const char* payload;
    } cases[] = {
        {{"1,111", "2,222", "3,333", "4,444", "5,555", "6,666"},
         "81,11172,22213,33334,44465,55596,666"},
        {{"", "", "", "", "", ""}, ""},
        {{"", "", "", "4,444", "", ""}, "34,444"},
        {{"1,111", "", "", "", "", "6,666"}, "81,11196,666"},
        {{"  ", "", "", "", "", ""}, "8  "},           // blanks are sent as typed
        {{"", "", "abc", "", "1.5", ""}, "1abc61.5"},  // nothing is checked or converted
    };
    for (const auto& c : cases) EXPECT_EQ(ComposePayload(c.prices), c.payload);
}

}  // namespace
}  // namespace totem
