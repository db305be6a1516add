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

namespace totem::agent {

enum class Origin { Api, Web, Schedule, Refresh, Mqtt };

enum class SetState {
    Pending,     // waiting for its time, or for the worker
    Sending,     // on the line now
    Applied,     // the display acknowledged it
    Failed,      // the last exchange failed; retried until applied or superseded
    Superseded,  // a newer set took effect first
    Cancelled,   // withdrawn before it was sent
};

const char* OriginName(Origin origin);
std::optional<Origin> ParseOrigin(std::string_view name);
const char* StateName(SetState state);
// The state as a person reads it: "appliqué", "en échec"...
const char* StateWords(SetState state);
std::optional<SetState> ParseState(std::string_view name);

// Still in play: the worker will (again) send it when its time comes.
inline bool IsOpen(SetState s) {
    return s == SetState::Pending || s == SetState::Sending || s == SetState::Failed;
}

// The prices a set names, in the order of kProducts: a product it leaves out
// (nullopt) keeps what the display's newest set gives it; "" blanks it.
using NamedPrices = std::array<std::optional<std::string>, kProducts.size()>;

// Every product named as it stands: an empty text blanks it.
NamedPrices NameAll(const PriceTexts& prices);
// Only the products with a text: an empty one is left out, so it keeps its
// price (head office's form: « vide : inchangé »).
NamedPrices NameGiven(const PriceTexts& prices);
// The six texts of a set: those it names, the others from `base` (the
// display's newest set), or blank when the display has had none.
PriceTexts FillPrices(const NamedPrices& named, const std::optional<PriceTexts>& base);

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

}  // namespace totem::agent
