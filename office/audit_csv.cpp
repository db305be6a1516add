/*
 * Renders audit rows in two forms: a table in French for people, and a CSV for other programs. The
 * table translates action and detail codes and puts a dash for most empty fields, whereas the CSV
 * keeps the stored codes and leaves empty cells empty. AuditCsvHeader and AuditCsvRow must be
 * changed together, since their columns match only by position.
 */
#include "office/audit_csv.h"

#include "border/csv.h"
#include "fleet/fleet_tables.h"
#include "office/local_time.h"
#include "wire/presence.h"
#include "wire/set_state.h"

namespace totem::office {
using border::CsvCell;

// An action with no entry here is shown under its stored code, so a new one stays visible in the
// table.
std::string ActionWords(const std::string& action) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"proposal", "proposition"}, {"approval", "approbation"},    {"rejection", "refus"},
        {"withdrawal", "retrait"},   {"publication", "publication"}, {"report", "rapport"},
        {"status", "présence"},      {"wanted", "consigne"},         {"group", "groupe"},
    };
    for (const auto& [code, words] : kWords) {
        if (action == code) return words;
    }
    return action;
}

namespace {

// The code an entry's detail starts with, in French: a report's set state
// in the station's own words for it, a presence as totem-fleet says it.
std::string CodeWords(const std::string& action, const std::string& code) {
    // Tested before the action, because it reads the same for a report, a status and a wanted set.
    if (code == "cleared") return "effacé";
    if (action == "status") {
        const auto p = wire::ParsePresence(code);
        return p ? wire::PresenceWords(*p) : "présence inconnue";
    }
    // This leaves the wanted rows, whose other codes are shown as stored.
    if (action != "report") return code;
    return wire::SetStateWords(wire::SetStateOrUnknown(code));
}

}  // namespace

// Only these three actions have a detail that starts with a code; any other detail is returned
// untouched.
std::string DetailWords(const AuditEntry& e) {
    if (e.action != "report" && e.action != "status" && e.action != "wanted") return e.detail;
    const auto cut = e.detail.find(" : ");
    // An empty detail stays empty: passed on, it would be read as a code, and a status row could
    // then claim an unknown presence.
    if (cut == std::string::npos) return e.detail.empty() ? "" : CodeWords(e.action, e.detail);
    // The rest keeps its separator: for a wanted row, "cleared : x" becomes "effacé : x".
    return CodeWords(e.action, e.detail.substr(0, cut)) + e.detail.substr(cut);
}

std::string AuditTable(const std::vector<AuditEntry>& entries) {
    std::vector<std::vector<std::string>> rows{{"HEURE", "UTILISATEUR", "ACTION", "PROPOSITION",
                                                "STATION", "AFFICHEUR", "PRIX", "DÉTAIL"}};
    for (const auto& e : entries) {
        // The cells follow the order of the headings above; the version appears only in the CSV.
        rows.push_back({FormatLocal(e.at), e.user.empty() ? "-" : e.user, ActionWords(e.action),
                        e.proposal ? std::to_string(*e.proposal) : "-",
                        e.station.empty() ? "-" : e.station, e.display.empty() ? "-" : e.display,
                        fleet::ShownWords(e.prices), DetailWords(e)});
    }
    return fleet::FormatTable(rows);
}

std::string AuditCsvHeader() {
    std::string out = "at_utc,at_local,user,action,proposal,station,display,version";
    // One column per product, in the order of kProducts, which the row follows too.
    for (const auto& p : kProducts) out += std::string(",") + p.key;
    return out + ",detail\r\n";
}

std::string AuditCsvRow(const AuditEntry& e) {
    std::string out = FormatUtc(e.at) + "," + FormatLocalIso(e.at) + "," + CsvCell(e.user) + "," +
                      CsvCell(e.action) + "," + (e.proposal ? std::to_string(*e.proposal) : "") +
                      "," + CsvCell(e.station) + "," + CsvCell(e.display) + "," +
                      CsvCell(e.version);
    // A row without prices still writes one empty cell per product; otherwise its detail would
    // slide into a price column.
    for (std::size_t k = 0; k < kProducts.size(); ++k)
        out += "," + (e.prices ? CsvCell((*e.prices)[k]) : std::string());
    return out + "," + CsvCell(e.detail) + "\r\n";
}

// Builds the whole text in memory from the same header and rows that RunAudit writes one by one.
std::string AuditCsv(const std::vector<AuditEntry>& entries) {
    std::string out = AuditCsvHeader();
    for (const auto& e : entries) out += AuditCsvRow(e);
    return out;
}

}  // namespace totem::office
