// On Windows the report is drawn as CSV only: the PDF needs cairo and pango,
// which the Windows build does not carry.
#include "report.h"

namespace totem::report {

tl::expected<void, std::string> RenderReportPdf(const ReportData&, const std::filesystem::path&) {
    return tl::unexpected(std::string(
        "le rapport PDF n'est pas fait sous Windows : demandez-le en CSV (format=csv, --csv)"));
}

}  // namespace totem::report
