// The conversions between the platform's text and Windows-1252: every byte
// goes out and comes back, a converted text converts back to itself, and the
// substituting form agrees with the exact one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/cp1252.h"
#include "fuzz_check.h"

using namespace totem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // As Windows-1252 text.
    FUZZ_CHECK(Utf8ToCp1252(Cp1252ToUtf8(bytes)) == std::string(bytes));
    FUZZ_CHECK(Utf16ToCp1252(Cp1252ToUtf16(bytes)) == std::string(bytes));

    // As UTF-8 from the command line: what is taken is what was meant.
    if (const auto text = Utf8ToCp1252(bytes)) FUZZ_CHECK(Cp1252ToUtf8(*text) == bytes);

    // As UTF-16 from a window.
    std::u16string utf16;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        utf16 += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    bool exact = true;
    const std::string held = Utf16ToCp1252Substituting(utf16, &exact);
    const auto strict = Utf16ToCp1252(utf16);
    FUZZ_CHECK(held.size() == utf16.size());
    FUZZ_CHECK(exact == strict.has_value());
    if (strict) FUZZ_CHECK(*strict == held && Cp1252ToUtf16(held) == utf16);
    return 0;
}
