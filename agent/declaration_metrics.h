#pragma once
// The declaration check and the journal's chain on /metrics.
#include <optional>
#include <string>

#include "declaration/view.h"

namespace totem::agent {

// totem_journal_chain_intact, then (when the declaration is checked) each
// product's state, each display's findings and the feed's last good reading.
void RenderDeclarationMetrics(std::string& out, bool chainIntact,
                              const std::optional<declaration::DeclarationView>& declaration);

}  // namespace totem::agent
