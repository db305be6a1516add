#pragma once
// A price pattern told in words, with an example, for the patterns a display
// is given in practice: anchored runs of digits and separators
// ("^[0-9]{1,2},[0-9]{3}$"). Pure; anything else gets no words.
#include <optional>
#include <string>
#include <string_view>

namespace totem::station {

struct PriceForm {
    std::string example;  // "1,859"
    std::string words;    // "un chiffre, une virgule, trois chiffres"
};

// nullopt when the pattern is not of that simple kind. The example is not
// checked here: the caller matches it against the compiled pattern.
std::optional<PriceForm> DescribePriceForm(std::string_view pattern);

}  // namespace totem::station
