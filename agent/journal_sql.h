#pragma once
// The journal's tables and how one of their rows becomes a record: the SQL
// and the column order in one place, for journal.cpp alone.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "journal.h"

namespace totem::agent::journal_sql {

inline constexpr const char* kSchema = R"sql(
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

inline constexpr const char* kSetColumns =
    "id, display, sp98, sp95, super, go, gpl, go_froid, at_ms, force, origin, version, state, "
    "created_ms, updated_ms, attempts, retry_ms";
inline constexpr const char* kExchangeColumns =
    "id, at_ms, display, port, payload, result, diagnosis, message, duration_ms, trace, set_id, "
    "source";

// A prepared statement, reset and unbound when the scope that used it ends.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& Text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Use& Int(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Use& MaybeInt(int i, const std::optional<std::int64_t>& v) {
        if (v)
            sqlite3_bind_int64(s_, i, *v);
        else
            sqlite3_bind_null(s_, i);
        return *this;
    }
    int Step() { return sqlite3_step(s_); }
    std::string ColText(int i) const {
        const auto* p = sqlite3_column_text(s_, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(s_, i)))
                 : std::string();
    }
    std::int64_t ColInt(int i) const { return sqlite3_column_int64(s_, i); }
    std::optional<std::int64_t> ColMaybeInt(int i) const {
        if (sqlite3_column_type(s_, i) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(s_, i);
    }

private:
    sqlite3_stmt* s_;
};

// The columns of kSetColumns, in order.
inline PriceSet ReadSet(const Use& q) {
    PriceSet s;
    s.id = q.ColInt(0);
    s.display = q.ColText(1);
    for (std::size_t p = 0; p < s.prices.size(); ++p) {
        s.prices[p] = q.ColText(2 + static_cast<int>(p));
    }
    s.at = q.ColMaybeInt(8);
    s.force = q.ColInt(9) != 0;
    s.origin = ParseOrigin(q.ColText(10)).value_or(Origin::Api);
    s.version = q.ColText(11);
    s.state = ParseState(q.ColText(12)).value_or(SetState::Failed);
    s.createdAt = q.ColInt(13);
    s.updatedAt = q.ColInt(14);
    s.attempts = static_cast<int>(q.ColInt(15));
    s.retryAt = q.ColMaybeInt(16);
    return s;
}

inline ExchangeRecord ReadExchange(const Use& q) {
    ExchangeRecord e;
    e.id = q.ColInt(0);
    e.at = q.ColInt(1);
    e.display = q.ColText(2);
    e.port = q.ColText(3);
    e.payload = q.ColText(4);
    e.result = q.ColText(5);
    e.diagnosis = q.ColText(6);
    e.message = q.ColText(7);
    e.durationMs = q.ColInt(8);
    e.trace = q.ColText(9);
    e.setId = q.ColMaybeInt(10);
    e.source = q.ColText(11);
    return e;
}

}  // namespace totem::agent::journal_sql
