#pragma once
// The command line of totem-send. Scripts depend on it: keep it as it is.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace totem {

struct SendOptions {
    std::string port = "com1";
    bool testPrices = false;
    bool trace = false;
    bool help = false;
    // Prices as given (UTF-8), in product order; unset ones are not sent,
    // or keep their test value with --test-prices.
    std::array<std::optional<std::string>, 6> prices;
};

struct ParsedSendOptions {
    std::optional<SendOptions> options;
    std::string error;  // French, for stderr, when options is empty
};

ParsedSendOptions ParseSendOptions(const std::vector<std::string>& args);

extern const char* const kSendUsage;

}  // namespace totem
