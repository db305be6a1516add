// Any text as a display's price pattern, and as a price: the pattern is
// compiled or refused with a French reason, never a crash or a hang; a
// pattern told in words has an example the pattern itself accepts, so the
// words a refused price gets are never wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/price_form.h"
#include "station/price_pattern.h"
#include "fuzz_check.h"

using namespace totem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Pattern, then a price after the first newline.
    const auto cut = input.find('\n');
    const std::string_view text = input.substr(0, cut);
    const std::string_view price = cut == input.npos ? std::string_view() : input.substr(cut + 1);

    const auto pattern = station::PricePattern::Compile(text);
    if (!pattern) {
        FUZZ_CHECK(pattern.error().words.rfind("motif de prix ", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(text.size() <= station::kMaxPatternLength);
    FUZZ_CHECK(!pattern->Expected().empty());
    (void)pattern->Matches(price);
    if (const auto form = station::DescribePriceForm(text)) {
        FUZZ_CHECK(pattern->Matches(form->example));
        FUZZ_CHECK(pattern->Expected() == form->example + " attendu : " + form->words);
    }
    return 0;
}
