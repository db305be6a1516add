#include "journal.h"

#include "journal_sql.h"

namespace totem::agent {

using namespace journal_sql;

struct Journal::Statements {
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    sqlite3_stmt* insertSet = nullptr;
    sqlite3_stmt* updateSet = nullptr;
    sqlite3_stmt* insertEvent = nullptr;
    sqlite3_stmt* insertExchange = nullptr;
    sqlite3_stmt* openSets = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* lastApplied = nullptr;
    sqlite3_stmt* lastExchange = nullptr;
    sqlite3_stmt* exchanges = nullptr;
    sqlite3_stmt* setWithVersion = nullptr;

    std::vector<sqlite3_stmt*> All() {
        return {begin,        commit,         rollback,      insertSet, updateSet,
                insertEvent,  insertExchange, openSets,      set,       lastApplied,
                lastExchange, exchanges,      setWithVersion};
    }
};

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::string* error, Mode mode) {
    sqlite3* db = nullptr;
    const int flags =
        mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error != nullptr)
            *error = path + " : " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Journal> j(new Journal(db));
    // Another program (totem-send, totem-journal) may hold the file for a
    // moment: wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
    // FULL: a commit is on the disk before the caller goes on, so an accepted
    // set survives a power cut too, not only a crash of the process.
    const bool ready = mode == Mode::Read ||
                       (j->Exec("PRAGMA journal_mode=WAL") && j->Exec("PRAGMA synchronous=FULL") &&
                        j->Exec("PRAGMA foreign_keys=ON") && j->Exec(kSchema));
    if (!ready) {
        if (error != nullptr) *error = path + " : " + j->error_;
        return nullptr;
    }
    j->st_ = std::make_unique<Statements>();
    Statements& s = *j->st_;
    const std::string setCols = kSetColumns, exCols = kExchangeColumns;
    const std::pair<sqlite3_stmt**, std::string> sql[] = {
        {&s.begin, "BEGIN IMMEDIATE"},
        {&s.commit, "COMMIT"},
        {&s.rollback, "ROLLBACK"},
        {&s.insertSet,
         "INSERT INTO price_sets (display, sp98, sp95, super, go, gpl, go_froid, at_ms, force, "
         "origin, version, state, created_ms, updated_ms, attempts, retry_ms) VALUES "
         "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)"},
        {&s.updateSet,
         "UPDATE price_sets SET state = ?2, updated_ms = ?3, attempts = ?4, retry_ms = ?5 "
         "WHERE id = ?1"},
        {&s.insertEvent,
         "INSERT INTO set_events (set_id, at_ms, state, note) VALUES (?1, ?2, ?3, ?4)"},
        {&s.insertExchange,
         "INSERT INTO exchanges (at_ms, display, port, payload, result, diagnosis, message, "
         "duration_ms, trace, set_id, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
         "?11)"},
        {&s.openSets, "SELECT " + setCols +
                          " FROM price_sets WHERE state IN ('pending', 'sending', 'failed') "
                          "ORDER BY id"},
        {&s.set, "SELECT " + setCols + " FROM price_sets WHERE id = ?1"},
        {&s.setWithVersion, "SELECT " + setCols +
                                " FROM price_sets WHERE display = ?1 AND origin = ?2 AND "
                                "version = ?3 ORDER BY id DESC LIMIT 1"},
        {&s.lastApplied,
         "SELECT " + setCols +
             ", ack_ms FROM price_sets JOIN (SELECT set_id AS sid, at_ms AS ack_ms FROM exchanges "
             "WHERE display = ?1 AND result = 'acknowledged' AND set_id IS NOT NULL "
             "ORDER BY id DESC LIMIT 1) ON price_sets.id = sid"},
        {&s.lastExchange, "SELECT " + exCols +
                              " FROM exchanges WHERE display = ?1 AND source = 'agent' "
                              "ORDER BY id DESC LIMIT 1"},
        {&s.exchanges, "SELECT " + exCols +
                           " FROM exchanges WHERE (?1 = '' OR display = ?1) "
                           "AND (?2 IS NULL OR at_ms >= ?2) AND (?3 IS NULL OR set_id = ?3) "
                           "ORDER BY id DESC LIMIT ?4"},
    };
    for (const auto& [stmt, text] : sql) {
        if (sqlite3_prepare_v3(db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) !=
            SQLITE_OK) {
            if (error != nullptr) *error = path + " : " + sqlite3_errmsg(db);
            return nullptr;
        }
    }
    return j;
}

Journal::Journal(sqlite3* db) : db_(db) {}

Journal::~Journal() {
    if (st_) {
        for (sqlite3_stmt* s : st_->All()) sqlite3_finalize(s);
    }
    sqlite3_close(db_);
}

bool Journal::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error_ = message ? message : "sqlite";
    sqlite3_free(message);
    return false;
}

bool Journal::Fail(const char* what) {
    error_ = std::string(what) + " : " + sqlite3_errmsg(db_);
    Use(st_->rollback).Step();
    return false;
}

bool Journal::WriteEvent(const PriceSet& set, const std::string& note) {
    Use q(st_->insertEvent);
    q.Int(1, set.id).Int(2, set.updatedAt).Text(3, StateName(set.state)).Text(4, note);
    return q.Step() == SQLITE_DONE;
}

bool Journal::AddSet(PriceSet& set, const std::string& note) {
    std::lock_guard lock(mutex_);
    if (Use(st_->begin).Step() != SQLITE_DONE) return Fail("BEGIN");
    {
        Use q(st_->insertSet);
        q.Text(1, set.display);
        for (std::size_t p = 0; p < set.prices.size(); ++p)
            q.Text(2 + static_cast<int>(p), set.prices[p]);
        q.MaybeInt(8, set.at).Int(9, set.force).Text(10, OriginName(set.origin));
        q.Text(11, set.version).Text(12, StateName(set.state)).Int(13, set.createdAt);
        q.Int(14, set.updatedAt).Int(15, set.attempts).MaybeInt(16, set.retryAt);
        if (q.Step() != SQLITE_DONE) return Fail("INSERT price_sets");
    }
    set.id = sqlite3_last_insert_rowid(db_);
    if (!WriteEvent(set, note)) return Fail("INSERT set_events");
    if (Use(st_->commit).Step() != SQLITE_DONE) return Fail("COMMIT");
    return true;
}

bool Journal::UpdateSet(const PriceSet& set, const std::string& note) {
    std::lock_guard lock(mutex_);
    if (Use(st_->begin).Step() != SQLITE_DONE) return Fail("BEGIN");
    {
        Use q(st_->updateSet);
        q.Int(1, set.id).Text(2, StateName(set.state)).Int(3, set.updatedAt);
        q.Int(4, set.attempts).MaybeInt(5, set.retryAt);
        if (q.Step() != SQLITE_DONE) return Fail("UPDATE price_sets");
    }
    if (!WriteEvent(set, note)) return Fail("INSERT set_events");
    if (Use(st_->commit).Step() != SQLITE_DONE) return Fail("COMMIT");
    return true;
}

bool Journal::AddExchange(ExchangeRecord& e, const PriceSet* set) {
    std::lock_guard lock(mutex_);
    if (Use(st_->begin).Step() != SQLITE_DONE) return Fail("BEGIN");
    {
        Use q(st_->insertExchange);
        q.Int(1, e.at).Text(2, e.display).Text(3, e.port).Text(4, e.payload).Text(5, e.result);
        q.Text(6, e.diagnosis).Text(7, e.message).Int(8, e.durationMs).Text(9, e.trace);
        q.MaybeInt(10, e.setId).Text(11, e.source);
        if (q.Step() != SQLITE_DONE) return Fail("INSERT exchanges");
    }
    e.id = sqlite3_last_insert_rowid(db_);
    if (set != nullptr) {
        Use q(st_->updateSet);
        q.Int(1, set->id).Text(2, StateName(set->state)).Int(3, set->updatedAt);
        q.Int(4, set->attempts).MaybeInt(5, set->retryAt);
        if (q.Step() != SQLITE_DONE) return Fail("UPDATE price_sets");
    }
    if (set != nullptr && !WriteEvent(*set, e.result)) return Fail("INSERT set_events");
    if (Use(st_->commit).Step() != SQLITE_DONE) return Fail("COMMIT");
    return true;
}

std::vector<PriceSet> Journal::OpenSets() {
    std::lock_guard lock(mutex_);
    std::vector<PriceSet> out;
    Use q(st_->openSets);
    while (q.Step() == SQLITE_ROW) out.push_back(ReadSet(q));
    return out;
}

std::optional<PriceSet> Journal::Set(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Use q(st_->set);
    q.Int(1, id);
    if (q.Step() != SQLITE_ROW) return std::nullopt;
    return ReadSet(q);
}

std::optional<PriceSet> Journal::LastApplied(const std::string& display, UtcMs* ackAt) {
    std::lock_guard lock(mutex_);
    Use q(st_->lastApplied);
    q.Text(1, display);
    if (q.Step() != SQLITE_ROW) return std::nullopt;
    if (ackAt != nullptr) *ackAt = q.ColInt(17);
    return ReadSet(q);
}

std::optional<PriceSet> Journal::SetWithVersion(const std::string& display, Origin origin,
                                                const std::string& version) {
    std::lock_guard lock(mutex_);
    Use q(st_->setWithVersion);
    q.Text(1, display).Text(2, OriginName(origin)).Text(3, version);
    if (q.Step() != SQLITE_ROW) return std::nullopt;
    return ReadSet(q);
}

std::optional<ExchangeRecord> Journal::LastExchange(const std::string& display) {
    std::lock_guard lock(mutex_);
    Use q(st_->lastExchange);
    q.Text(1, display);
    if (q.Step() != SQLITE_ROW) return std::nullopt;
    return ReadExchange(q);
}

std::vector<ExchangeRecord> Journal::Exchanges(const ExchangeQuery& query) {
    std::lock_guard lock(mutex_);
    std::vector<ExchangeRecord> out;
    Use q(st_->exchanges);
    q.Text(1, query.display).MaybeInt(2, query.since).MaybeInt(3, query.setId);
    q.Int(4, query.limit);
    while (q.Step() == SQLITE_ROW) out.push_back(ReadExchange(q));
    return out;
}

}  // namespace totem::agent
