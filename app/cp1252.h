#pragma once
// Text crosses between the platform (UTF-8 on Linux, UTF-16 in Qt and in the
// Windows API) and the panel's fields (Windows-1252) here.
#include <optional>
#include <string>
#include <string_view>

namespace totem {

// nullopt when a character has no Windows-1252 byte (or the UTF-8 is broken).
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);
std::optional<std::string> Utf16ToCp1252(std::u16string_view utf16);

// What a window holds in a field: a character with no Windows-1252 byte
// becomes kSubstitute, and *exact turns false. The line carries 7-bit text
// only, so a payload holding the substitute is refused, never sent altered,
// and TRAME shows where the odd character was.
inline constexpr char kSubstitute = '\xBF';  // inverted question mark
std::string Utf16ToCp1252Substituting(std::u16string_view utf16, bool* exact);

std::string Cp1252ToUtf8(std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);

}  // namespace totem
