/*
 * Converts text between Windows-1252 and UTF-8 or UTF-16, one character at a time. ToUnicode and
 * FromUnicode hold the mapping over the shared kHigh table, and the public functions add the
 * encoding around them. The strict conversions give up at the first character without a byte,
 * whereas the substituting one always returns a text.
 */
#include "cp1252.h"

#include <array>
#include <cstdint>

namespace totem {

namespace {

// 0x80..0x9F of Windows-1252. The five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// map to the C1 code points of the same value, as Windows itself converts
// them, so every byte has a character and back.
constexpr std::array<char16_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t ToUnicode(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b; }

std::optional<char> FromUnicode(char32_t c) {
    // Code points 0x80 to 0x9F are not taken directly, because those bytes mean other characters.
    // They go through the table: U+20AC sits at index 0 and gives 0x80, U+0081 gives 0x81, but
    // U+0085 is not there and has no byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // Number of continuation bytes the lead byte announces; it also indexes kMin below.
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            // A continuation byte cannot start a character, nor can 0xF8 and above.
            return std::nullopt;
        }
        // Checked before the continuation bytes are read, so a character cut off at the end of the
        // text is refused instead of read past the end.
        if (i + static_cast<std::size_t>(extra) >= utf8.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            // Each continuation byte adds six bits: for E2 82 AC, c goes 0x02, 0x82, 0x20AC, which
            // becomes the byte 0x80.
            c = (c << 6) | (cont & 0x3F);
        }
        // Overlong forms would smuggle a character past the check.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // For example C1 81 decodes to 0x41, below the 0x80 that two bytes must reach.
        if (c < kMin[extra]) return std::nullopt;
        const auto ch = FromUnicode(c);
        if (!ch) return std::nullopt;
        out += *ch;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::optional<std::string> Utf16ToCp1252(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (const char16_t u : utf16) {
        // A surrogate is half of a character beyond the BMP: never in 1252.
        const auto ch = FromUnicode(u);
        if (!ch) return std::nullopt;
        out += *ch;
    }
    return out;
}

std::string Utf16ToCp1252Substituting(std::u16string_view utf16, bool* exact) {
    std::string out;
    out.reserve(utf16.size());
    for (const char16_t u : utf16) {
        const auto ch = FromUnicode(u);
        // exact is only ever turned false, so the caller sets it to true first. A surrogate pair
        // counts as two units and leaves two substitutes.
        if (!ch && exact != nullptr) *exact = false;
        out += ch ? *ch : kSubstitute;
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    for (const char b : text) {
        const char32_t c = ToUnicode(static_cast<unsigned char>(b));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold up to 0x7FF: 0xE9 gives C3 A9. Three are enough for the rest, since
            // the table's largest entry is 0x2122.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char b : text)
        out += static_cast<char16_t>(ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

}  // namespace totem
