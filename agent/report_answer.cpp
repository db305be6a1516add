#include "agent/report_answer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/answer.h"
#include "station/station.h"

namespace totem::agent {

namespace {

// The PDF is drawn into a file of its own, read back and removed.
class TempFile {
public:
    TempFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "totem-rapport-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            path_ = pattern;
        }
    }
    ~TempFile() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

http::Response Attachment(std::string body, const char* type, const std::string& name) {
    http::Response r;
    r.body = std::move(body);
    r.Set("Content-Type", type);
    r.Set("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return r;
}

}  // namespace

http::Response ReportAnswer(const station::Station& station, const ReportSource& source,
                            const declaration::ViewReader& declared, const http::Query& query,
                            const std::string& stationName) {
    const auto value = [&query](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    const std::string from = value("du"), to = value("au"), format = value("format");
    const auto period = report::ParisDays(from, to);
    if (!period) {
        return http::ErrorAnswer(400, "bad_period",
                                 "« du » et « au » sont deux jours dans l'ordre (2026-12-01)");
    }
    if (!format.empty() && format != "pdf" && format != "csv")
        return http::ErrorAnswer(400, "bad_format", "« format » vaut pdf ou csv");
    report::ReportRequest request;
    request.from = period->first;
    request.to = period->second;
    request.display = value("display");
    request.station = stationName;
    if (!request.display.empty() && !station.Display(request.display)) {
        return http::ErrorAnswer(404, "unknown_display",
                                 "afficheur inconnu « " + request.display + " »");
    }
    if (const auto d = declared ? declared() : std::nullopt) request.pdvId = d->pdvId;
    const report::ReportData data = source(request);
    // The name says the period; it holds only digits and dashes, checked above.
    const std::string name = "rapport-" + from + "-" + to;
    if (format == "csv") {
        return Attachment(report::RenderReportCsv(data), "text/csv; charset=utf-8", name + ".csv");
    }
    TempFile file;
    if (file.Path().empty())
        return http::ErrorAnswer(500, "report_failed", "fichier temporaire impossible");
    if (auto written = report::RenderReportPdf(data, file.Path()); !written)
        return http::ErrorAnswer(500, "report_failed", platform::Said(written.error()));
    std::ifstream in(file.Path(), std::ios::binary);
    std::ostringstream pdf;
    pdf << in.rdbuf();
    return Attachment(pdf.str(), "application/pdf", name + ".pdf");
}

}  // namespace totem::agent
