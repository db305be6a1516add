#pragma once
// GET /api/v1/report?du=2026-12-01&au=2026-12-31[&display=ID][&format=csv]:
// the inspection report of a period of days (Paris time), as the page offers
// it for download.
#include <functional>

#include "declaration/view.h"
#include "http/message.h"
#include "http/query.h"
#include "report/from_journal.h"

namespace totem::station {
class Station;
}  // namespace totem::station

namespace totem::agent {

// The report of a period, read where the runtime keeps the journal: the
// station core knows no report.
using ReportSource = std::function<report::ReportData(const report::ReportRequest&)>;

// `stationName`: the settings' station_name, at the report's head.
http::Response ReportAnswer(const station::Station& station, const ReportSource& source,
                            const declaration::ViewReader& declared, const http::Query& query,
                            const std::string& stationName);

}  // namespace totem::agent
