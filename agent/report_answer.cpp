/*
 * Turns a report query into a job, and a drawn job into an HTTP response. ReportAsked checks the
 * period, then the format, then the display, and answers the first that fails; ReportAnswer hands
 * the job to the source and maps its result. ReportAsked leaves the job's abandoned callback
 * unset, so a caller that wants the drawing to be stoppable must set it in between.
 */
#include "agent/report_answer.h"

#include "http/answer.h"
#include "station/station.h"

namespace totem::agent {

namespace {

// About a month's report: when a client told to wait may try again.
constexpr int kRetryAfterSeconds = 5;

// The name goes between quotes unescaped, so it must hold no quote or line break.
http::Response Attachment(std::string body, const char* type, const std::string& name) {
    http::Response r;
    r.body = std::move(body);
    r.Set("Content-Type", type);
    r.Set("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return r;
}

}  // namespace

tl::expected<ReportJob, http::Response> ReportAsked(const station::Station& station,
                                                    const declaration::ViewReader& declared,
                                                    const http::Query& query,
                                                    const std::string& stationName) {
    // A missing key reads as an empty text, so the checks below treat absent and empty alike.
    const auto value = [&query](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    const std::string from = value("du"), to = value("au"), format = value("format");
    const auto period = report::ParisDays(from, to);
    if (!period) {
        return tl::unexpected(http::ErrorAnswer(
            400, "bad_period", "« du » et « au » sont deux jours dans l'ordre (2026-12-01)"));
    }
    if (!format.empty() && format != "pdf" && format != "csv")
        return tl::unexpected(http::ErrorAnswer(400, "bad_format", "« format » vaut pdf ou csv"));
    ReportJob job;
    // No format at all means PDF.
    job.csv = format == "csv";
    // The name says the period; it holds only digits and dashes, checked above.
    job.firstDay = from;
    job.lastDay = to;
    job.fileName = "rapport-" + from + "-" + to + (job.csv ? ".csv" : ".pdf");
    report::ReportRequest& request = job.request;
    request.from = period->first;
    request.to = period->second;
    request.display = value("display");
    request.station = stationName;
    if (!request.display.empty() && !station.Display(request.display)) {
        return tl::unexpected(http::ErrorAnswer(404, "unknown_display",
                                                "afficheur inconnu « " + request.display + " »"));
    }
    // Both the reader and what it returns may be empty; the request then keeps its pdvId as it
    // was.
    if (const auto d = declared ? declared() : std::nullopt) request.pdvId = d->pdvId;
    return job;
}

std::optional<http::Response> ReportAnswer(const ReportSource& source, const ReportJob& job) {
    auto file = source(job);
    // Tested before the general failure: an abandoned report has nobody to answer, and would
    // otherwise become a 500.
    if (!file && file.error().code == Code::Abandoned) return std::nullopt;
    if (!file) return http::ErrorAnswer(500, "report_failed", platform::Said(file.error()));
    return Attachment(std::move(*file), job.csv ? "text/csv; charset=utf-8" : "application/pdf",
                      job.fileName);
}

http::Response ReportsBusyAnswer() {
    http::Response r = http::ErrorAnswer(
        503, "reports_busy",
        "des rapports sont déjà en cours : réessayez dans quelques secondes");
    r.Set("Retry-After", std::to_string(kRetryAfterSeconds));
    return r;
}

}  // namespace totem::agent
