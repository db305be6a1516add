#pragma once
// The command line of totem-send, read and checked once: what comes out is
// ready to send.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "station/price_pattern.h"
#include "link/price_block.h"

namespace totem {

struct SendOptions {
    std::string port = "com1";
    bool testPrices = false;
    bool empty = false;  // an empty block on purpose: it blanks the sign
    bool trace = false;
    bool listPorts = false;
    bool help = false;
    bool version = false;
    // The exchange goes into the agent's journal: this file, or the default
    // one when empty; not at all with --no-journal.
    std::string journal;
    bool noJournal = false;
    // Each price given must match the display's pattern, as the agent asks,
    // unless --force.
    station::PricePattern pattern;
    bool force = false;
    // Prices given, in Windows-1252 and in product order; unset ones are not
    // sent, or keep their test value with --test-prices.
    std::array<std::optional<std::string>, kProducts.size()> prices;
};

struct ParsedSendOptions {
    std::optional<SendOptions> options;
    std::string error;  // French, for stderr, when options is empty
};

ParsedSendOptions ParseSendOptions(const std::vector<std::string>& args);

extern const char* const kSendUsage;

}  // namespace totem
