#pragma once
// GET /api/v1/report?du=2026-12-01&au=2026-12-31[&display=ID][&format=csv]:
// the inspection report of a period of days (Paris time), as the page offers
// it for download.
#include "http/message.h"
#include "http/query.h"

namespace totem::agent {

class Station;

http::Response ReportAnswer(const Station& station, const http::Query& query);

}  // namespace totem::agent
