#pragma once
// The price message: the payload composed from the six prices, the block that
// carries it on the line and its check byte. Pure functions over bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace totem {

// The products in payload order, each with its one-character code. Every
// list of products (the panel, the command line, the agent's API) follows
// this one.
struct Product {
    const char* label;  // as on the panel
    char code;
    const char* key;  // for scripts and APIs: "go_froid"; as an option "--go-froid"
};
inline constexpr std::array<Product, 6> kProducts{{
    {"SP98", '8', "sp98"},
    {"SP95", '7', "sp95"},
    {"SUPER", '1', "super"},
    {"GO", '3', "go"},
    {"GPL", '6', "gpl"},
    {"GO froid", '9', "go_froid"},
}};

// Prices in the order of kProducts (SP98, SP95, SUPER, GO, GPL, GO froid).
using PriceTexts = std::array<std::string, kProducts.size()>;

// One item (code, then the text as typed) for each product whose text is not
// empty. Nothing is trimmed or checked: a price of blanks goes out as blanks.
std::string ComposePayload(const PriceTexts& prices);

// The block is assembled in a zero-filled buffer of this size, so the payload
// holds at most 45 bytes: STX "30" payload ETX and a zero byte after it.
inline constexpr std::size_t kBlockBufferSize = 50;
inline constexpr std::size_t kMaxPayload = kBlockBufferSize - 5;

struct PriceBlock {
    std::array<std::uint8_t, kBlockBufferSize> bytes{};  // zero-filled past `length`
    std::size_t length = 0;                              // payload length + 4
    std::uint8_t bcc = 0;
};

enum class PayloadCheck {
    Ok,
    TooLong,       // more than kMaxPayload bytes
    BadCharacter,  // a byte the 7-bit line cannot carry as text
};

// Whether the payload can go out exactly as it stands. The line carries 7 data
// bits, so a byte above 0x7F would reach the display with its top bit gone, and
// a control byte (ETX, EOT, a zero...) would break the framing of the block: the
// payload must be printable ASCII.
PayloadCheck CheckPayload(std::string_view payload);

// XOR of the bytes, starting from 0.
std::uint8_t Xor(const std::uint8_t* bytes, std::size_t count);

// STX "3" "0" payload ETX, and the BCC: the XOR of every byte after the STX up
// to and including the ETX. nullopt when CheckPayload refuses the payload.
std::optional<PriceBlock> BuildBlock(std::string_view payload);

}  // namespace totem
