// audit [--since DATE] [--csv]: the trail as it is, read without changing
// the file.
#include <filesystem>

#include "office/audit_csv.h"
#include "office/commands.h"

namespace totem::office {

int RunAudit(const OfficeOptions& o, const OfficeSettings& s, std::FILE* out, std::FILE* err) {
    const std::string path = s.stateDir + "/office.sqlite";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::fprintf(err, "totem-office : pas de registre %s (le service n'a jamais tourné ?)\n",
                     path.c_str());
        return kExitFailed;
    }
    auto store = Store::Open(path, Store::Mode::Read);
    if (!store) {
        std::fprintf(err, "totem-office : %s\n", store.error().c_str());
        return kExitFailed;
    }
    // Everything asked for: an audit that stops halfway would hide the rest.
    // CSV goes out row by row, however long the trail.
    std::vector<AuditEntry> entries;
    if (o.csv) std::fputs(AuditCsvHeader().c_str(), out);
    auto read = (*store)->ForEachAudit(o.since, [&](const AuditEntry& e) {
        if (o.csv)
            std::fputs(AuditCsvRow(e).c_str(), out);
        else
            entries.push_back(e);
    });
    if (!read) {
        std::fprintf(err, "totem-office : %s\n", read.error().message.c_str());
        return kExitFailed;
    }
    if (!o.csv) std::fputs(AuditTable(entries).c_str(), out);
    return kExitOk;
}

}  // namespace totem::office
