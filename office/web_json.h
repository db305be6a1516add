#pragma once
// What the page is sent, as JSON: the board's lines, a station, an impact,
// a proposal, the audit trail, the alerts. Times are UTC (RFC 3339); the
// page shows them in the browser's zone. Pure.
#include <nlohmann/json.hpp>
#include <vector>

#include "office/alerts.h"
#include "office/board.h"
#include "office/proposal_desk.h"
#include "office/store.h"

namespace totem::office {

nlohmann::json PricesJson(const PriceTexts& prices);  // the products it carries
nlohmann::json LineJson(const BoardLine& line, const std::vector<Alert>& alerts);
nlohmann::json BoardJson(const BoardPage& page, const BoardQuery& query,
                         const std::vector<std::string>& groups, const std::vector<Alert>& alerts);
nlohmann::json AlertJson(const Alert& alert);
nlohmann::json ImpactJson(const Preview& preview);
// `stationsShown`: at most this many of its stations by name.
nlohmann::json ProposalJson(const Decided& decided, std::size_t stationsShown = 50);
nlohmann::json AuditJson(const AuditEntry& entry);

}  // namespace totem::office
