/*
 * Opens head office's SQLite file and writes and reads its audit trail and its active alerts.
 * Writes run as a body inside Change, which holds mutex_ and one transaction, so rows go in
 * together or not at all; reads take mutex_ and step a query row by row. Both borrow prepared
 * statements from one cache, which mutex_ keeps to one user at a time. Audit rows are numbered and
 * chained in AppendAudit, and those a station causes first pass an hourly budget in StationRows.
 */
#include "office/store.h"

#include <limits>

#include "office/audit_chain.h"
#include "office/store_migrations.h"
#include "office/store_sql.h"
#include "sqlite/connection.h"

namespace totem::office {

using namespace store_sql;

// BEGIN IMMEDIATE: the write lock from the start, so a change never fails
// halfway for want of it. Rolled back unless committed.
class Store::Tx {
public:
    explicit Tx(Store& s) : s_(s) { ok_ = Run("BEGIN IMMEDIATE"); }
    // Covers a body that failed and a COMMIT that failed: both leave committed_ false. When BEGIN
    // itself failed there is nothing to undo.
    ~Tx() {
        if (ok_ && !committed_) Run("ROLLBACK");
    }
    bool Ok() const { return ok_; }
    bool Commit() {
        committed_ = Run("COMMIT");
        return committed_;
    }

private:
    bool Run(const char* sql) {
        Use st{s_.Statement(sql)};
        return st != nullptr && sqlite3_step(st) == SQLITE_DONE;
    }
    Store& s_;
    bool ok_ = false;
    bool committed_ = false;
};

Result<std::unique_ptr<Store>> Store::Open(const std::string& path, Mode mode) {
    const int flags =
        mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    auto conn = sqlite::Open(path, flags | SQLITE_OPEN_FULLMUTEX, std::chrono::seconds(5));
    if (!conn) return Fail(Code::Failed, path + " : " + conn.error().words);
    // The Store owns the connection from here, so each early return below closes it.
    std::unique_ptr<Store> s(new Store(conn->release(), path));
    sqlite3* db = s->db_;
    if (mode == Mode::Read) {
        // Read as it is: an older file is not migrated by a reader.
        Use st{s->Statement("PRAGMA application_id")};
        if (st == nullptr || sqlite3_step(st) != SQLITE_ROW ||
            sqlite3_column_int(st, 0) != kStoreApplicationId)
            return Fail(Code::Refused, path + " : n'est pas un registre de totem-office");
        // The query stopped on its row. Resetting ends it, so it does not hold a read transaction
        // open for the life of the store.
        sqlite3_reset(st);
        return s;
    }
    // An approval or a publication is on the disk before anyone is told it
    // happened.
    if (auto w = sqlite::WriteAhead(db); !w)
        return Fail(Code::Failed, path + " : " + w.error().words);
    if (auto m = Migrate(db, StoreMigrations()); !m)
        return Fail(m.error().code, path + " : " + platform::Said(m.error()));
    return s;
}

Store::Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Store::~Store() {
    // The cache is emptied by hand because members are destroyed only after this body, and
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    statements_.clear();
    sqlite3_close(db_);
}

// The cache owns what it returns. Asking for the same SQL again resets that one statement and
// clears its bindings, so two loops cannot step the same query at once. Null means it could not be
// prepared; Fault then has the reason.
sqlite3_stmt* Store::Statement(const char* sql) {
    for (auto& [text, st] : statements_) {
        // Compares addresses, not characters: `sql` must be a literal or a string that lives and
        // stays unchanged as long as the store. A temporary's address could be reused for other
        // text and bring back the wrong statement.
        if (text == sql) {
            sqlite3_reset(st->get());
            sqlite3_clear_bindings(st->get());
            return st->get();
        }
    }
    auto prepared = std::make_unique<sqlite::Statement>();
    if (!prepared->Prepare(db_, sql)) return nullptr;
    return statements_.emplace_back(sql, std::move(prepared)).second->get();
}

// SQLite keeps the message of the latest call only, so this must be taken before anything else
// runs on the connection.
Error Store::Fault() const { return {Code::Failed, path_ + " : " + sqlite3_errmsg(db_), {}}; }

// Linked to the row before it, read in the same transaction.
Result<void> Store::AppendAudit(const AuditEntry& entry) {
    AuditEntry e = entry;
    std::string previous;
    {
        Use last{Statement("SELECT id, link FROM audit ORDER BY id DESC LIMIT 1")};
        if (last == nullptr) return tl::unexpected(Fault());
        const int rc = sqlite3_step(last);
        if (rc == SQLITE_ROW) {
            // Any id the caller gave is replaced. After a last row 41 the new one is 42, linked to
            // 41's link; in an empty table it is 1, linked to an empty string. The write lock
            // already held keeps another connection from taking the same number.
            e.id = sqlite3_column_int64(last, 0) + 1;
            previous = Text(last, 1);
        } else if (rc == SQLITE_DONE) {
            e.id = 1;
        } else {
            return tl::unexpected(Fault());
        }
    }
    Use st{Statement(
        "INSERT INTO audit (at_ms, user, action, proposal_id, station, display, version, sp98, "
        "sp95, super, go, gpl, go_froid, detail, id, link) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, e.at);
    Bind(st, 2, e.user);
    Bind(st, 3, e.action);
    // Left unbound, the column is NULL, as Statement cleared the bindings of the previous row.
    if (e.proposal) Bind(st, 4, *e.proposal);
    Bind(st, 5, e.station);
    Bind(st, 6, e.display);
    Bind(st, 7, e.version);
    BindAuditPrices(st, 8, e.prices);
    Bind(st, 14, e.detail);
    Bind(st, 15, e.id);
    // Computed last, once the id is set, since the link is made from the whole entry.
    Bind(st, 16, AuditLink(previous, e));
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    return {};
}

// A station's message adds `write`'s rows within its hour's, with the rows
// that say where that stops: the limit reached, the count of an hour past.
Result<void> Store::StationRows(const std::string& station, Instant at,
                                const std::function<Result<void>()>& write) {
    // One Take per message, whatever `write` adds. The summary of a past hour goes in before the
    // new rows, and even when this message is itself left out; a message left out still returns
    // success.
    const AuditTurn turn = stationAudit_.Take(station, at);
    if (turn.leftOut > 0) {
        const std::string detail = std::to_string(turn.leftOut) +
                                   " messages de la station non inscrits dans l'heure de " +
                                   FormatUtc(turn.leftOutHour);
        if (auto r = AppendAudit({0, at, "", "summary", {}, station, "", "", {}, detail}); !r)
            return r;
    }
    if (!turn.write) return {};
    if (auto r = write(); !r) return r;
    if (!turn.limitReached) return {};
    const std::string detail = std::to_string(stationAudit_.RowsPerHour()) +
                               " lignes cette heure pour cette station : les suivantes sont "
                               "comptées, non inscrites";
    return AppendAudit({0, at, "", "limit", {}, station, "", "", {}, detail});
}

Result<void> Store::AppendStationAudit(const AuditEntry& e) {
    return StationRows(e.station, e.at, [&] { return AppendAudit(e); });
}

Result<AuditCheck> Store::VerifyAudit() {
    std::lock_guard lock(mutex_);
    Use st{Statement(
        "SELECT id, at_ms, user, action, proposal_id, station, display, version, sp98, sp95, "
        "super, go, gpl, go_froid, detail, link FROM audit ORDER BY id")};
    if (st == nullptr) return tl::unexpected(Fault());
    AuditWalk walk;
    // The link is column 15, just past those ReadEntries reads, and is fetched while the statement
    // still stands on that row.
    auto r = ReadEntries(st, [&](const AuditEntry& e) { walk.Take(e, Text(st, 15)); });
    if (!r) return tl::unexpected(r.error());
    return walk.Result();
}

// `body` must use only the private calls that take no lock: a public one would lock mutex_ again,
// which is not recursive. The Tx is declared after the lock, so a rollback happens while the lock
// is still held.
Result<void> Store::Change(const std::function<Result<void>()>& body) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    if (!tx.Ok()) return tl::unexpected(Fault());
    if (auto r = body(); !r) return r;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

// Accepts a null statement and reports it as a fault, so callers may skip binding and leave the
// check to this one place.
Result<void> Store::Run(sqlite3_stmt* st) {
    if (st == nullptr || sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    return {};
}

Result<std::vector<AuditEntry>> Store::Audit(std::optional<Instant> since, std::size_t limit) {
    std::vector<AuditEntry> out;
    auto r = Entries(since, limit, [&](const AuditEntry& e) { out.push_back(e); });
    if (!r) return tl::unexpected(r.error());
    return out;
}

// `take` runs with mutex_ held: it must not call the store, and a slow one delays every other
// user. Entries handed over before a read error are not taken back.
Result<void> Store::ForEachAudit(std::optional<Instant> since,
                                 const std::function<void(const AuditEntry&)>& take) {
    return Entries(since, std::nullopt, take);
}

Result<void> Store::Entries(std::optional<Instant> since, std::optional<std::size_t> limit,
                            const std::function<void(const AuditEntry&)>& take) {
    std::lock_guard lock(mutex_);
    // LIMIT -1: no limit.
    Use st{Statement(
        "SELECT id, at_ms, user, action, proposal_id, station, display, version, sp98, sp95, "
        "super, go, gpl, go_froid, detail FROM audit WHERE at_ms >= ?1 ORDER BY id "
        "LIMIT ?2")};
    if (st == nullptr) return tl::unexpected(Fault());
    // `since` is inclusive; without it the smallest integer lets every row through. Order follows
    // id, so it stays that of writing even if the clock was set back.
    Bind(st, 1, since ? ToUnixMs(*since) : std::numeric_limits<std::int64_t>::min());
    Bind(st, 2, limit ? static_cast<std::int64_t>(*limit) : std::int64_t{-1});
    return ReadEntries(st, take);
}

// Expects columns 0 to 14 in the order of the SELECTs here; a column added to one must be added to
// all, or go after them as link does.
Result<void> Store::ReadEntries(sqlite3_stmt* st,
                                const std::function<void(const AuditEntry&)>& take) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        AuditEntry e;
        e.id = sqlite3_column_int64(st, 0);
        e.at = Time(st, 1);
        e.user = Text(st, 2);
        e.action = Text(st, 3);
        if (sqlite3_column_type(st, 4) != SQLITE_NULL) e.proposal = sqlite3_column_int64(st, 4);
        e.station = Text(st, 5);
        e.display = Text(st, 6);
        e.version = Text(st, 7);
        // Prices are set if at least one column is not NULL. With only sp95 stored (k = 1, column
        // 9), p[1] has its text and the others stay empty; with all NULL the entry has no prices
        // at all.
        bool any = false;
        PriceTexts p;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const int col = 8 + static_cast<int>(k);
            if (sqlite3_column_type(st, col) == SQLITE_NULL) continue;
            p[k] = Text(st, col);
            any = true;
        }
        if (any) e.prices = p;
        e.detail = Text(st, 14);
        take(e);
    }
    // The loop also ends on an error, so only SQLITE_DONE means that the rows were all read.
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    return {};
}

Result<std::vector<AuditEntry>> Store::RecentAudit(std::optional<std::int64_t> before,
                                                   const std::string& station, std::size_t limit) {
    std::lock_guard lock(mutex_);
    constexpr const char* kColumns =
        "SELECT id, at_ms, user, action, proposal_id, station, display, version, sp98, sp95, "
        "super, go, gpl, go_froid, detail FROM audit ";
    // Static because Statement recognises a query by its address. The limit is ?3 in both texts,
    // so one bind serves either.
    static const std::string all =
        std::string(kColumns) + "WHERE id < ?1 ORDER BY id DESC LIMIT ?3";
    static const std::string one =
        std::string(kColumns) + "WHERE station = ?2 AND id < ?1 ORDER BY id DESC LIMIT ?3";
    Use st{Statement(station.empty() ? all.c_str() : one.c_str())};
    if (st == nullptr) return tl::unexpected(Fault());
    // `before` is exclusive: a page ending at id 151 is followed by passing 151, which starts at
    // 150. Without it the largest integer starts at the newest row.
    Bind(st, 1, before.value_or(std::numeric_limits<std::int64_t>::max()));
    if (!station.empty()) Bind(st, 2, station);
    Bind(st, 3, static_cast<std::int64_t>(limit));
    std::vector<AuditEntry> out;
    auto r = ReadEntries(st, [&](const AuditEntry& e) { out.push_back(e); });
    if (!r) return tl::unexpected(r.error());
    return out;
}

Result<std::vector<Alert>> Store::ActiveAlerts() {
    std::lock_guard lock(mutex_);
    Use st{
        Statement("SELECT kind, station, display, grp, since_ms, summary FROM active_alerts "
                  "ORDER BY station, display, kind")};
    if (st == nullptr) return tl::unexpected(Fault());
    std::vector<Alert> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto kind = AlertNamed(Text(st, 0));
        if (!kind) continue;  // of a later version of head office
        out.push_back({*kind, Text(st, 1), Text(st, 2), Text(st, 3), MaybeTime(st, 4), Text(st, 5)});
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    return out;
}

// Deletions go first, so an alert both resolved and fired again under the same kind, station and
// display ends up active. One failure undoes the whole batch.
Result<void> Store::SaveAlerts(const AlertChanges& changes) {
    return Change([&]() -> Result<void> {
        for (const Alert& a : changes.resolved) {
            Use st{Statement(
                "DELETE FROM active_alerts WHERE kind = ?1 AND station = ?2 AND display = ?3")};
            if (st != nullptr) {
                Bind(st, 1, std::string(AlertName(a.kind)));
                Bind(st, 2, a.station);
                Bind(st, 3, a.display);
            }
            if (auto r = Run(st); !r) return r;
        }
        for (const Alert& a : changes.fired) {
            Use st{Statement(
                "INSERT OR REPLACE INTO active_alerts (kind, station, display, grp, since_ms, "
                "summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")};
            if (st != nullptr) {
                Bind(st, 1, std::string(AlertName(a.kind)));
                Bind(st, 2, a.station);
                Bind(st, 3, a.display);
                Bind(st, 4, a.group);
                Bind(st, 5, a.since);
                Bind(st, 6, a.summary);
            }
            if (auto r = Run(st); !r) return r;
        }
        return {};
    });
}

}  // namespace totem::office
