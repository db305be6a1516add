#include "office/store_migrations.h"

#include <vector>

#include "sqlite/migrate.h"

namespace totem::office {
namespace {

// The audit trail, the decisions and the publications are facts: once
// written they stay as they are. The triggers refuse any change, a REPLACE
// over an existing row included (it would delete without a DELETE).
constexpr const char* kVersion1 = R"sql(
CREATE TABLE stations (
    name TEXT PRIMARY KEY,
    grp TEXT NOT NULL DEFAULT '',
    presence TEXT NOT NULL DEFAULT 'unknown',
    presence_ms INTEGER
) WITHOUT ROWID;
CREATE INDEX stations_grp ON stations(grp);
CREATE TABLE display_reports (
    station TEXT NOT NULL,
    display TEXT NOT NULL,
    version TEXT NOT NULL,
    progress TEXT NOT NULL,
    shown INTEGER NOT NULL,
    sp98 TEXT NOT NULL, sp95 TEXT NOT NULL, super TEXT NOT NULL,
    go TEXT NOT NULL, gpl TEXT NOT NULL, go_froid TEXT NOT NULL,
    shown_ms INTEGER,
    retry_ms INTEGER,
    message TEXT NOT NULL,
    received_ms INTEGER NOT NULL,
    PRIMARY KEY (station, display)
) WITHOUT ROWID;
CREATE TABLE wanted (
    station TEXT NOT NULL,
    display TEXT NOT NULL,
    version TEXT NOT NULL,
    sp98 TEXT NOT NULL, sp95 TEXT NOT NULL, super TEXT NOT NULL,
    go TEXT NOT NULL, gpl TEXT NOT NULL, go_froid TEXT NOT NULL,
    at_ms INTEGER,
    published_ms INTEGER NOT NULL,
    PRIMARY KEY (station, display)
) WITHOUT ROWID;
CREATE TABLE proposals (
    id INTEGER PRIMARY KEY,
    author TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    display TEXT NOT NULL,
    sp98 TEXT NOT NULL, sp95 TEXT NOT NULL, super TEXT NOT NULL,
    go TEXT NOT NULL, gpl TEXT NOT NULL, go_froid TEXT NOT NULL,
    at_ms INTEGER,
    force INTEGER NOT NULL,
    targets TEXT NOT NULL,
    needs_approval INTEGER NOT NULL,
    state TEXT NOT NULL,
    version TEXT NOT NULL DEFAULT '',
    updated_ms INTEGER NOT NULL
);
CREATE INDEX proposals_state ON proposals(state, id);
CREATE TABLE proposal_stations (
    proposal_id INTEGER NOT NULL REFERENCES proposals(id),
    station TEXT NOT NULL,
    PRIMARY KEY (proposal_id, station)
) WITHOUT ROWID;
CREATE TABLE decisions (
    id INTEGER PRIMARY KEY,
    proposal_id INTEGER NOT NULL REFERENCES proposals(id),
    user TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    action TEXT NOT NULL,
    reason TEXT NOT NULL
);
CREATE TABLE publications (
    id INTEGER PRIMARY KEY,
    proposal_id INTEGER NOT NULL REFERENCES proposals(id),
    user TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    version TEXT NOT NULL
);
CREATE TABLE audit (
    id INTEGER PRIMARY KEY,
    at_ms INTEGER NOT NULL,
    user TEXT NOT NULL,
    action TEXT NOT NULL,
    proposal_id INTEGER,
    station TEXT NOT NULL,
    display TEXT NOT NULL,
    version TEXT NOT NULL,
    sp98 TEXT, sp95 TEXT, super TEXT, go TEXT, gpl TEXT, go_froid TEXT,
    detail TEXT NOT NULL
);
CREATE INDEX audit_at ON audit(at_ms);
)sql";

// One set of guards per table of facts.
constexpr const char* kGuards = R"sql(
CREATE TRIGGER %1_no_update BEFORE UPDATE ON %1
BEGIN SELECT RAISE(ABORT, '%1 is append-only'); END;
CREATE TRIGGER %1_no_delete BEFORE DELETE ON %1
BEGIN SELECT RAISE(ABORT, '%1 is append-only'); END;
CREATE TRIGGER %1_no_replace BEFORE INSERT ON %1
WHEN NEW.id IS NOT NULL AND NEW.id > 0 AND NEW.id <= (SELECT max(id) FROM %1)
BEGIN SELECT RAISE(ABORT, '%1 is append-only'); END;
)sql";

std::string GuardsFor(const std::string& table) {
    std::string out = kGuards;
    for (std::size_t at; (at = out.find("%1")) != std::string::npos;) out.replace(at, 2, table);
    return out;
}

const std::string& Version1() {
    static const std::string sql = std::string(kVersion1) + GuardsFor("audit") +
                                   GuardsFor("decisions") + GuardsFor("publications");
    return sql;
}

}  // namespace

// Version 2: a forced set keeps its flag, so that it can be published
// again as it was; the active alerts, so that a restart neither tells the
// webhook again of an alert it knew nor forgets one that ended meanwhile;
// the trail of one station, read from its latest.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE wanted ADD COLUMN force INTEGER NOT NULL DEFAULT 0;
CREATE TABLE active_alerts (
    kind TEXT NOT NULL,
    station TEXT NOT NULL,
    display TEXT NOT NULL,
    grp TEXT NOT NULL,
    since_ms INTEGER,
    summary TEXT NOT NULL,
    PRIMARY KEY (kind, station, display)
) WITHOUT ROWID;
CREATE INDEX audit_station ON audit(station, id);
)sql";

// Version 3: the version of head office's set a sign shows, which is what
// says whether the sign is in step.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE display_reports ADD COLUMN shown_version TEXT NOT NULL DEFAULT '';
)sql";

// Version 4: the audit trail's chain (the rows written before it have
// none), and every journal head the stations reported, kept as facts.
constexpr const char* kVersion4 = R"sql(
ALTER TABLE audit ADD COLUMN link TEXT;
CREATE TABLE journal_heads (
    id INTEGER PRIMARY KEY,
    station TEXT NOT NULL,
    received_ms INTEGER NOT NULL,
    place INTEGER NOT NULL,
    head TEXT NOT NULL,
    key TEXT NOT NULL,
    intact INTEGER NOT NULL,
    verdict TEXT NOT NULL
);
CREATE INDEX journal_heads_station ON journal_heads(station, id);
)sql";

const std::string& Version4() {
    static const std::string sql = std::string(kVersion4) + GuardsFor("journal_heads");
    return sql;
}

std::span<const Migration> StoreMigrations() {
    static const Migration kAll[] = {
        {1, Version1().c_str()}, {2, kVersion2}, {3, kVersion3}, {4, Version4().c_str()}};
    return kAll;
}

Result<void> Migrate(sqlite3* db, std::span<const Migration> migrations) {
    auto failed = [](const sqlite::Failure& f) { return Error{Code::Failed, f.words, {}}; };
    auto exec = [&failed](sqlite3* on, const std::string& sql) -> Result<void> {
        if (auto r = sqlite::Exec(on, sql.c_str()); !r) return tl::unexpected(failed(r.error()));
        return {};
    };
    // Each step marks the file as ours.
    const std::string mark = "PRAGMA application_id = " + std::to_string(kStoreApplicationId);
    std::vector<sqlite::Step<Error>> steps;
    for (const Migration& m : migrations) {
        steps.push_back({m.version, [&exec, &mark, sql = m.sql](sqlite3* on) {
                             auto r = exec(on, sql);
                             if (r) r = exec(on, mark);
                             return r;
                         }});
    }
    return sqlite::Migrate<Error>(
        db, {.steps = steps,
             .commit = sqlite::Commit::EachStep,
             .failed = failed,
             .newer =
                 [](int found, int known) {
                     return Error{Code::Refused,
                                  "registre de version " + std::to_string(found) +
                                      ", plus récent que ce programme (version " +
                                      std::to_string(known) + ")",
                                  {}};
                 },
             .ours = [&failed](sqlite3* on) -> Result<void> {
                 const auto app = sqlite::IntOf(on, "PRAGMA application_id");
                 if (!app) return tl::unexpected(failed(app.error()));
                 const auto tables = sqlite::IntOf(on, "SELECT count(*) FROM sqlite_schema");
                 if (!tables) return tl::unexpected(failed(tables.error()));
                 if (*app != kStoreApplicationId && (*app != 0 || *tables > 0))
                     return Fail(Code::Refused,
                                 "ce fichier SQLite n'est pas un registre de totem-office");
                 return {};
             },
             .stepFailed =
                 [](int version, Error why) {
                     why.words = "mise à jour du registre vers la version " +
                                 std::to_string(version) + " : " + why.words;
                     return why;
                 }});
}

}  // namespace totem::office
