/*
 * Renders audit entries in two forms: AuditTable collects every row before formatting, with French
 * action words and dashes for blanks, while the CSV functions keep the action codes and leave
 * blanks empty. AuditCsv is the header followed by one AuditCsvRow per entry, so a caller can
 * write the same output row by row. Header and row both walk kProducts in order, and their columns
 * must be changed together.
 */
#include "office/audit_csv.h"

#include "border/csv.h"
#include "fleet/fleet_tables.h"
#include "office/local_time.h"

namespace totem::office {
using border::CsvCell;

std::string ActionWords(const std::string& action) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"proposal", "proposition"}, {"approval", "approbation"},    {"rejection", "refus"},
        {"withdrawal", "retrait"},   {"publication", "publication"}, {"report", "rapport"},
        {"status", "présence"},      {"wanted", "consigne"},         {"group", "groupe"},
    };
    for (const auto& [code, words] : kWords) {
        if (action == code) return words;
    }
    // An action without a translation shows its code, so the entry still reads as something.
    return action;
}

std::string AuditTable(const std::vector<AuditEntry>& entries) {
    std::vector<std::vector<std::string>> rows{{"HEURE", "UTILISATEUR", "ACTION", "PROPOSITION",
                                                "STATION", "AFFICHEUR", "PRIX", "DÉTAIL"}};
    for (const auto& e : entries) {
        rows.push_back({FormatLocal(e.at), e.user.empty() ? "-" : e.user, ActionWords(e.action),
                        e.proposal ? std::to_string(*e.proposal) : "-",
                        e.station.empty() ? "-" : e.station, e.display.empty() ? "-" : e.display,
                        fleet::ShownWords(e.prices), e.detail});
    }
    return fleet::FormatTable(rows);
}

std::string AuditCsvHeader() {
    std::string out = "at_utc,at_local,user,action,proposal,station,display,version";
    for (const auto& p : kProducts) out += std::string(",") + p.key;
    return out + ",detail\r\n";
}

std::string AuditCsvRow(const AuditEntry& e) {
    std::string out = FormatUtc(e.at) + "," + FormatLocalIso(e.at) + "," + CsvCell(e.user) + "," +
                      CsvCell(e.action) + "," + (e.proposal ? std::to_string(*e.proposal) : "") +
                      "," + CsvCell(e.station) + "," + CsvCell(e.display) + "," +
                      CsvCell(e.version);
    // An entry without prices still writes one empty cell per product. Skipping them would slide
    // the detail under the first product's heading.
    for (std::size_t k = 0; k < kProducts.size(); ++k)
        out += "," + (e.prices ? CsvCell((*e.prices)[k]) : std::string());
    return out + "," + CsvCell(e.detail) + "\r\n";
}

std::string AuditCsv(const std::vector<AuditEntry>& entries) {
    std::string out = AuditCsvHeader();
    for (const auto& e : entries) out += AuditCsvRow(e);
    return out;
}

}  // namespace totem::office
