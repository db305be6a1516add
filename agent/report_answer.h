#pragma once
// GET /api/v1/report?du=2026-12-01&au=2026-12-31[&display=ID][&format=csv]:
// the inspection report of a period of days (Paris time), as the page offers
// it for download. Reports are drawn one at a time, off the journal's
// readers, a few waiting; past them the client is told to come back.
#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "declaration/view.h"
#include "http/message.h"
#include "http/query.h"
#include "agent/error.h"
#include "report/from_journal.h"

namespace totem::station {
class Station;
}  // namespace totem::station

namespace totem::agent {

// One report asked for, as the source draws it.
struct ReportJob {
    report::ReportRequest request;
    bool csv = false;
    std::string firstDay, lastDay;  // as asked: "2026-12-01", "2026-12-31"
    std::string fileName;           // "rapport-2026-12-01-2026-12-31.pdf"
    // True once nobody waits for it any more: the drawing may stop.
    std::function<bool()> abandoned;
};

// The report's file (PDF or CSV), drawn where the runtime says (a child
// reading the journal): the station core knows no report.
using ReportSource = std::function<Result<std::string>(const ReportJob&)>;

// The job a query asks for, or the answer that refuses it (400, 404).
// `stationName`: the settings' station_name, at the report's head.
tl::expected<ReportJob, http::Response> ReportAsked(const station::Station& station,
                                                    const declaration::ViewReader& declared,
                                                    const http::Query& query,
                                                    const std::string& stationName);

// The answer once `source` has drawn `job`; none when it was abandoned.
std::optional<http::Response> ReportAnswer(const ReportSource& source, const ReportJob& job);

// Past the reports waiting: 503, and when to come back.
http::Response ReportsBusyAnswer();

}  // namespace totem::agent
