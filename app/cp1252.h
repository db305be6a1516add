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

std::string Cp1252ToUtf8(std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);

}  // namespace totem
