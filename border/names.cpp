/*
 * Checks names byte by byte against a fixed ASCII set, and labels by decoding their UTF-8 by hand.
 * The display id check adds its limits to the general name check, while the label check stands
 * apart. No state is kept, and a refusal gives no reason.
 */
#include "border/names.h"

#include <algorithm>
#include <cstdint>

namespace totem::border {

namespace {

bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

bool IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), NameChar);
}

bool IsValidDisplayId(std::string_view id) {
    return id.size() <= 32 && id.find('.') == std::string_view::npos && IsValidName(id);
}

bool IsValidStationLabel(std::string_view label) {
    std::size_t characters = 0;
    bool blank = true;
    for (std::size_t i = 0; i < label.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(label[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > label.size()) return false;
        // Keeps the lead byte's payload bits: for "é" (C3 A9), 0xC3 & 0x1F is 3, and the next byte
        // makes it 0xE9.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(label[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and past U+10FFFF are not UTF-8.
        constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
        if (code != ' ' && code != 0xA0) blank = false;
        i += length;
    }
    // An empty label is still blank here, so it is refused. The limit counts characters: 80 "é"
    // pass although they take 160 bytes.
    return !blank && characters <= kMaxStationLabel;
}

}  // namespace totem::border
