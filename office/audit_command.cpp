// audit [--since DATE] [--csv] [--check]: the trail as it is, read without
// changing the file, or its chain walked.
#include <filesystem>

#include "office/audit_chain.h"
#include "office/audit_csv.h"
#include "office/commands.h"

namespace totem::office {
namespace {

// A broken chain and a trail that cannot be read both end in kExitFailed, so a script needs only
// the exit code; the message goes to out for the first and to err for the second.
int CheckAudit(Store& store, std::FILE* out, std::FILE* err) {
    const auto check = store.VerifyAudit();
    if (!check) {
        std::fprintf(err, "totem-office : %s\n", platform::Said(check.error()).c_str());
        return kExitFailed;
    }
    // A link covers the row's fields and the link before it. If row 6 is removed between 5 and 7,
    // it is row 7 that fails, which is why the message names both possibilities.
    if (check->brokenAt) {
        std::fprintf(out,
                     "chaîne rompue à la ligne %lld : elle, ou celle d'avant, a été changée, "
                     "retirée ou ajoutée après coup\n",
                     static_cast<long long>(*check->brokenAt));
        return kExitFailed;
    }
    // An empty trail also ends here, with 0 rows and a successful exit. Past this test chainedFrom
    // is set, which the last message relies on.
    if (!check->chainedFrom) {
        std::fprintf(out, "aucune ligne chaînée (%lld lignes d'avant la chaîne)\n",
                     static_cast<long long>(check->rows));
        return kExitOk;
    }
    std::fprintf(out, "chaîne intacte : %lld lignes, chaînées depuis la ligne %lld\n",
                 static_cast<long long>(check->rows), static_cast<long long>(*check->chainedFrom));
    return kExitOk;
}

}  // namespace

int RunAudit(const OfficeOptions& o, const OfficeSettings& s, std::FILE* out, std::FILE* err) {
    const std::string path = s.stateDir + "/office.sqlite";
    std::error_code ec;
    // With an error code passed, exists does not throw: a path that cannot be examined is reported
    // like a missing one.
    if (!std::filesystem::exists(path, ec)) {
        std::fprintf(err, "totem-office : pas de registre %s (le service n'a jamais tourné ?)\n",
                     path.c_str());
        return kExitFailed;
    }
    auto store = Store::Open(path, Store::Mode::Read);
    if (!store) {
        std::fprintf(err, "totem-office : %s\n", platform::Said(store.error()).c_str());
        return kExitFailed;
    }
    // The check walks the chain whatever else was asked: since and csv have no effect with it.
    if (o.check) return CheckAudit(**store, out, err);
    // Everything asked for: an audit that stops halfway would hide the rest.
    // CSV goes out row by row, however long the trail.
    std::vector<AuditEntry> entries;
    // The header goes out before the first row is read, so a trail with no matching rows still
    // gives a valid CSV. If reading fails later, the rows already written stay on out and the exit
    // code tells of the failure.
    if (o.csv) std::fputs(AuditCsvHeader().c_str(), out);
    auto read = (*store)->ForEachAudit(o.since, [&](const AuditEntry& e) {
        if (o.csv)
            std::fputs(AuditCsvRow(e).c_str(), out);
        else
            entries.push_back(e);
    });
    if (!read) {
        std::fprintf(err, "totem-office : %s\n", platform::Said(read.error()).c_str());
        return kExitFailed;
    }
    // The table is laid out from all its rows at once, so they are gathered first, and a failed
    // read prints none of it.
    if (!o.csv) std::fputs(AuditTable(entries).c_str(), out);
    return kExitOk;
}

}  // namespace totem::office
