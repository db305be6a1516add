#pragma once
// The declaration check for the API and the page: GET /api/v1/declaration.
#include <nlohmann/json.hpp>
#include <optional>

#include "declaration/view.h"

namespace totem::agent {

// {"configured":false} without a check; otherwise the station's id, the
// feed's last reading (its time, its age in seconds at `now`, its failure),
// and for each display its products: state (code and French label), the
// sign's text and since when, the declared price and when it was declared.
nlohmann::json DeclarationJson(const std::optional<declaration::DeclarationView>& view,
                               platform::Instant now);

}  // namespace totem::agent
