/*
 * Turns prices into the bytes for the line: ComposePayload joins them, CheckPayload decides
 * whether the text may go out, and BuildBlock frames accepted text and adds a check byte.
 */
#include "price_block.h"

#include "control_chars.h"

namespace totem {

std::string ComposePayload(const PriceTexts& prices) {
    std::string payload;
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        if (prices[i].empty()) continue;
        payload += kProducts[i].code;
        payload += prices[i];
    }
    return payload;
}

PayloadCheck CheckPayload(std::string_view payload) {
    if (payload.size() > kMaxPayload) return PayloadCheck::TooLong;
    for (const char c : payload) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) return PayloadCheck::BadCharacter;
    }
    return PayloadCheck::Ok;
}

std::uint8_t Xor(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < count; ++i) x ^= bytes[i];
    return x;
}

std::optional<PriceBlock> BuildBlock(std::string_view payload) {
    // This check also bounds the writes below: 45 payload bytes give n = 49, inside the 50-byte
    // buffer.
    if (CheckPayload(payload) != PayloadCheck::Ok) return std::nullopt;
    PriceBlock block;
    auto& b = block.bytes;
    b[0] = STX;
    b[1] = '3';
    b[2] = '0';
    std::size_t n = 3;
    for (const char c : payload) b[n++] = static_cast<std::uint8_t>(c);
    b[n++] = ETX;
    block.length = n;
    // Skips the STX. Payload "81" gives 33^30^38^31^03 in hex, so bcc is 09.
    block.bcc = Xor(b.data() + 1, n - 1);
    return block;
}

}  // namespace totem
