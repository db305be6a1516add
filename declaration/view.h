#pragma once
// The declared prices as the page, the API, /metrics and the broker's
// reports show them: the feed's last reading and the last comparison with
// the signs. The runtime's declaration watch fills it; the front ends read it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare.h"
#include "competitors.h"
#include "platform/time_types.h"
#include "source.h"

namespace totem::declaration {

struct DeclarationView {
    std::string pdvId;
    std::string source;
    std::optional<platform::Instant> triedAt;     // the last reading of the feed
    std::optional<platform::Instant> checkedAt;   // the last one that gave a good declaration
    std::optional<Error> failure;                 // the last reading failed: why
    std::optional<platform::Instant> comparedAt;  // when `displays` was compared
    std::vector<DisplayCheck> displays;           // none until a first good reading
    // [competitors]: the settings (none: not read), the stations kept at the
    // last good reading and our sign among them as compared at `comparedAt`.
    std::optional<CompetitorSettings> competitorSettings;
    std::optional<Position> position;  // ours, from the feed
    std::vector<Competitor> competitors;
    std::vector<ProductMarket> market;
};

// The view as it is now; nullopt when the prices are not checked.
using ViewReader = std::function<std::optional<DeclarationView>()>;

}  // namespace totem::declaration
