// The journal's tables, and the steps from each schema to the next. A step is
// never changed once released: a journal of any release goes through the
// same steps, in order.
#include <array>

#include "journal_chain_sql.h"
#include "journal_queries.h"
#include "journal_sql.h"
#include "platform/utc_time.h"
#include "sqlite/migrate.h"

namespace totem::journal::sql {

namespace {

using queries::kAcknowledged;
using queries::kOpenState;

// What 1.0.0.1 created, word for word (user_version 0).
constexpr const char* kFirstSchema = R"sql(
CREATE TABLE IF NOT EXISTS price_sets (
    id INTEGER PRIMARY KEY,
    display TEXT NOT NULL,
    sp98 TEXT NOT NULL, sp95 TEXT NOT NULL, super TEXT NOT NULL,
    go TEXT NOT NULL, gpl TEXT NOT NULL, go_froid TEXT NOT NULL,
    at_ms INTEGER,
    force INTEGER NOT NULL,
    origin TEXT NOT NULL,
    version TEXT NOT NULL,
    state TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    attempts INTEGER NOT NULL,
    retry_ms INTEGER
);
CREATE INDEX IF NOT EXISTS price_sets_open ON price_sets(state);
CREATE TABLE IF NOT EXISTS set_events (
    id INTEGER PRIMARY KEY,
    set_id INTEGER NOT NULL REFERENCES price_sets(id),
    at_ms INTEGER NOT NULL,
    state TEXT NOT NULL,
    note TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS exchanges (
    id INTEGER PRIMARY KEY,
    at_ms INTEGER NOT NULL,
    display TEXT NOT NULL,
    port TEXT NOT NULL,
    payload TEXT NOT NULL,
    result TEXT NOT NULL,
    diagnosis TEXT NOT NULL,
    message TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    trace TEXT NOT NULL,
    set_id INTEGER REFERENCES price_sets(id),
    source TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS exchanges_display ON exchanges(display, at_ms);
CREATE INDEX IF NOT EXISTS exchanges_set ON exchanges(set_id);
)sql";

// 0 → 1: an index for each query and for retention; the open sets by a
// partial index; a table a journal that could not be written is tried on.
const std::string kToVersion1 =
    "DROP INDEX price_sets_open;"
    "CREATE INDEX price_sets_open ON price_sets(id) WHERE " +
    kOpenState +
    ";"
    "CREATE INDEX price_sets_version ON price_sets(display, origin, version);"
    "CREATE INDEX price_sets_updated ON price_sets(updated_ms);"
    "CREATE INDEX set_events_set ON set_events(set_id);"
    "DROP INDEX exchanges_set;"
    "CREATE INDEX exchanges_set ON exchanges(set_id, at_ms);"
    "CREATE INDEX exchanges_at ON exchanges(at_ms);"
    "CREATE INDEX exchanges_last ON exchanges(display, id);"
    "CREATE INDEX exchanges_ack ON exchanges(display, id) WHERE " +
    kAcknowledged +
    ";"
    "CREATE TABLE journal_probe (id INTEGER PRIMARY KEY, pad BLOB NOT NULL);";

// 1 → 2: the hash chain (journal_chain.h). Each chained table gets its row's
// place and hash; the declaration checks and retention's checkpoints are
// new tables, chained from the start. The rows already there are chained
// by ChainExistingRows, and the places indexed once they all have one.
const std::string kToVersion2 =
    "ALTER TABLE price_sets ADD COLUMN chain_seq INTEGER;"
    "ALTER TABLE price_sets ADD COLUMN chain_hash BLOB;"
    "ALTER TABLE set_events ADD COLUMN chain_seq INTEGER;"
    "ALTER TABLE set_events ADD COLUMN chain_hash BLOB;"
    "ALTER TABLE exchanges ADD COLUMN chain_seq INTEGER;"
    "ALTER TABLE exchanges ADD COLUMN chain_hash BLOB;"
    "CREATE TABLE declaration_checks ("
    " id INTEGER PRIMARY KEY,"
    " at_ms INTEGER NOT NULL,"
    " display TEXT NOT NULL,"
    " product TEXT NOT NULL,"
    " fuel TEXT NOT NULL,"
    " state TEXT NOT NULL,"
    " shown TEXT NOT NULL,"
    " declared INTEGER,"
    " declared_ms INTEGER,"
    " since_ms INTEGER,"
    " note TEXT NOT NULL,"
    " chain_seq INTEGER, chain_hash BLOB);"
    "CREATE INDEX declaration_checks_display ON declaration_checks(display, at_ms);"
    "CREATE INDEX declaration_checks_at ON declaration_checks(at_ms);"
    "CREATE TABLE chain_checkpoints ("
    " id INTEGER PRIMARY KEY,"
    " made_ms INTEGER NOT NULL,"
    " removed INTEGER NOT NULL,"
    " first_ms INTEGER,"
    " last_ms INTEGER,"
    " runs BLOB NOT NULL,"
    " public_key BLOB NOT NULL,"
    " signature BLOB NOT NULL,"
    " chain_seq INTEGER, chain_hash BLOB);";

// 2 → 3: the links are keyed from here on (journal_chain.h); the row that
// says so is written by StartKeyedChain.
const std::string kToVersion3 =
    "CREATE TABLE chain_keyed ("
    " id INTEGER PRIMARY KEY,"
    " made_ms INTEGER NOT NULL,"
    " public_key BLOB NOT NULL,"
    " chain_seq INTEGER, chain_hash BLOB);"
    "CREATE UNIQUE INDEX chain_keyed_chain ON chain_keyed(chain_seq);";

// 3 → 4: the market around the station, a point per day and product.
const std::string kToVersion4 =
    "CREATE TABLE market_history ("
    " day INTEGER NOT NULL,"
    " product TEXT NOT NULL,"
    " at_ms INTEGER NOT NULL,"
    " ours INTEGER,"
    " median REAL,"
    " PRIMARY KEY (day, product));"
    "CREATE INDEX market_history_at ON market_history(at_ms);";

// The tables schema 2 chained, as it knew them.
const chain::ChainTable* const kSecondSchemaTables[] = {
    &chain::PriceSets(), &chain::SetEvents(), &chain::Exchanges(), &chain::DeclarationChecks(),
    &chain::Checkpoints()};

Result<void> IndexPlaces(sqlite3* db) {
    for (const chain::ChainTable* t : kSecondSchemaTables) {
        const std::string sql =
            std::string("CREATE UNIQUE INDEX ") + t->name + "_chain ON " + t->name + "(chain_seq)";
        if (auto r = Exec(db, sql.c_str()); !r) return r;
    }
    return {};
}

// Schema 2 linked without a key: the key is for the step after.
Result<void> ChainAndIndex(sqlite3* db) {
    if (auto r = ChainExistingRows(db); !r) return r;
    return IndexPlaces(db);
}

// The row that starts the keyed chain, after the last one (place 1 in a new
// journal), keyed over the last plain hash.
Result<void> StartKeyedChain(sqlite3* db, const chain::SigningKey& key) {
    Statement s;
    if (auto r = s.Prepare(db, HeadSql(), 0); !r) return tl::unexpected(ErrorOf(r.error()));
    const auto head = ReadHead(db, s.get());
    if (!head) return tl::unexpected(head.error());
    const chain::ChainTable& t = chain::KeyedStart();
    const std::int64_t place = head->place + 1;
    const std::vector<chain::Value> columns{
        chain::Value::Of(std::int64_t{1}), chain::Value::Of(ToUnixMs(platform::SystemNow())),
        chain::Value::OfBlob(std::string(chain::AsBytes(key.Public())))};
    const chain::Hash hash =
        chain::KeyedLink(key.ChainKey(), head->hash, chain::RowBytes(t, place, columns));
    if (auto r = s.Prepare(db, InsertSql(t), 0); !r) return tl::unexpected(ErrorOf(r.error()));
    BindValues(s.get(), 1, columns);
    const int n = static_cast<int>(columns.size());
    sqlite3_bind_int64(s.get(), n + 1, place);
    sqlite3_bind_blob(s.get(), n + 2, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    if (const int rc = sqlite3_step(s.get()); rc != SQLITE_DONE)
        return tl::unexpected(ErrorOf(db, rc));
    return {};
}

// Step n brings schema n - 1 to n: its SQL, then its code when it has some.
using Step = sqlite::Step<Error>;

}  // namespace

const char* FirstReleaseSchema() { return kFirstSchema; }

Result<int> UserVersion(sqlite3* db) {
    const auto version = sqlite::IntOf(db, "PRAGMA user_version");
    if (!version) return tl::unexpected(ErrorOf(version.error()));
    return *version;
}

namespace {

Error Newer(int version) {
    return Failure(Code::Unreadable,
                   "journal écrit par une version plus récente de totem (schéma " +
                       std::to_string(version) + ", celle-ci connaît le " +
                       std::to_string(kSchemaVersion) + ")");
}

}  // namespace

Result<void> PrepareSchema(sqlite3* db, const chain::SigningKey& key) {
    auto sql = [](sqlite3* on, const std::string& text) { return Exec(on, text.c_str()); };
    // The first step also creates the tables of 1.0.0.1 in a new journal.
    const std::array<Step, kSchemaVersion> steps{
        Step{1,
             [&](sqlite3* on) {
                 if (auto r = Exec(on, kFirstSchema); !r) return r;
                 return sql(on, kToVersion1);
             }},
        Step{2,
             [&](sqlite3* on) {
                 if (auto r = sql(on, kToVersion2); !r) return r;
                 return ChainAndIndex(on);
             }},
        Step{3,
             [&](sqlite3* on) {
                 if (auto r = sql(on, kToVersion3); !r) return r;
                 return StartKeyedChain(on, key);
             }},
        Step{4, [&](sqlite3* on) { return sql(on, kToVersion4); }}};
    // Written even when nothing changed: the proof that the file, its folder
    // and the disk take a commit.
    return sqlite::Migrate<Error>(db,
                                  {.steps = steps,
                                   .commit = sqlite::Commit::Together,
                                   .failed = [](const sqlite::Failure& f) { return ErrorOf(f); },
                                   .newer = [](int found, int) { return Newer(found); }});
}

Result<void> CheckSchema(sqlite3* db) {
    const auto version = UserVersion(db);
    if (!version) return tl::unexpected(version.error());
    if (*version > kSchemaVersion) return tl::unexpected(Newer(*version));
    Statement s;
    if (!s.Prepare(db, "SELECT 1 FROM price_sets, set_events, exchanges LIMIT 0", 0)) {
        return tl::unexpected(Failure(Code::Unreadable, "ce fichier n'est pas un journal"));
    }
    return {};
}

}  // namespace totem::journal::sql
