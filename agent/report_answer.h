#pragma once
// GET /api/v1/report?du=2026-12-01&au=2026-12-31[&display=ID][&format=csv]:
// the inspection report of a period of days (Paris time), as the page offers
// it for download.
#include "agent/api_query.h"
#include "http/message.h"

namespace totem::agent {

class Station;

http::Response ReportAnswer(const Station& station, const Query& query);

}  // namespace totem::agent
