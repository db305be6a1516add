#pragma once
// The audit trail as people and spreadsheets read it: a table in local
// time, or CSV with both the UTC instant and the local one.
#include <string>
#include <vector>

#include "office/store.h"

namespace totem::office {

// "proposition", "approbation"... for an action code of the store.
std::string ActionWords(const std::string& action);
// The detail as people read it: the codes the store keeps there (a report's
// set state, a presence, "cleared") in French, the station's sentence as it
// came. The CSV keeps the codes.
std::string DetailWords(const AuditEntry& e);

std::string AuditTable(const std::vector<AuditEntry>& entries);

// at_utc,at_local,user,action,proposal,station,display,version,<six products>,detail
// with CRLF line ends; a product the entry does not carry is an empty cell.
// Cells are border::CsvCell's: none can be taken for a formula.
std::string AuditCsv(const std::vector<AuditEntry>& entries);
std::string AuditCsvHeader();
std::string AuditCsvRow(const AuditEntry& e);

}  // namespace totem::office
