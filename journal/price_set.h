#pragma once
// A price set: the six texts a display is to show, when they take effect,
// where they came from and how far they got.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/price_block.h"
#include "time_types.h"
#include "wire/named_prices.h"
#include "wire/origin.h"
#include "wire/set_state.h"

namespace totem::journal {

using wire::Origin;
using wire::SetState;

// Still in play: the worker will (again) send it when its time comes.
inline bool IsOpen(SetState s) {
    return s == SetState::Pending || s == SetState::Sending || s == SetState::Failed;
}

using wire::FillPrices;
using wire::NameAll;
using wire::NamedPrices;
using wire::NameGiven;

struct PriceSet {
    std::int64_t id = 0;
    std::string display;
    PriceTexts prices;          // empty text: product not sent
    std::optional<Instant> at;  // takes effect then; at once when absent
    bool force = false;         // sent even when a text fails the display's pattern
    Origin origin = Origin::Api;
    std::string version;  // an outside system's name for this set; may be empty
    SetState state = SetState::Pending;
    Instant createdAt{};
    Instant updatedAt{};
    int attempts = 0;                // exchanges made for it so far
    std::optional<Instant> retryAt;  // when a failed set is tried again, as the page shows it
};

}  // namespace totem::journal
