#pragma once
// What the journal's files share: a prepared statement in use, a row read
// into a record, an SQLite failure told in French. For journal*.cpp alone.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "journal.h"
#include "journal_key.h"

namespace totem::agent::journal_sql {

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
    Use& Time(int i, Instant t) { return Int(i, ToUnixMs(t)); }
    Use& MaybeInt(int i, const std::optional<std::int64_t>& v) {
        if (v)
            sqlite3_bind_int64(s_, i, *v);
        else
            sqlite3_bind_null(s_, i);
        return *this;
    }
    Use& MaybeTime(int i, const std::optional<Instant>& t) {
        return MaybeInt(i, t ? std::optional<std::int64_t>(ToUnixMs(*t)) : std::nullopt);
    }
    int Step() { return sqlite3_step(s_); }
    std::string ColText(int i) const {
        const auto* p = sqlite3_column_text(s_, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(s_, i)))
                 : std::string();
    }
    std::int64_t ColInt(int i) const { return sqlite3_column_int64(s_, i); }
    Instant ColTime(int i) const { return FromUnixMs(ColInt(i)); }
    std::optional<std::int64_t> ColMaybeInt(int i) const {
        if (sqlite3_column_type(s_, i) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(s_, i);
    }
    std::optional<Instant> ColMaybeTime(int i) const {
        const auto v = ColMaybeInt(i);
        return v ? std::optional<Instant>(FromUnixMs(*v)) : std::nullopt;
    }

private:
    sqlite3_stmt* s_;
};

// The columns of kSetColumns (journal_queries.h), in order, from `first` on.
PriceSet ReadSet(const Use& q, int first = 0);
// The columns of kExchangeColumns, in order.
ExchangeRecord ReadExchange(const Use& q);

// What SQLite said, as the journal's error: its kind and a French reason
// with SQLite's own words after it.
JournalError ErrorOf(sqlite3* db, int rc);
// Whether the same change may succeed later (a disk with room again, a lock
// released), so that it is worth keeping.
bool Passing(const JournalError& e);

// Runs `sql` (several statements allowed); the error when one fails.
JournalResult<void> Exec(sqlite3* db, const char* sql);

// Prepares `sql` to be used many times.
JournalResult<sqlite3_stmt*> Prepare(sqlite3* db, const std::string& sql);

// The schema this release writes (PRAGMA user_version); 1.0.0.1 wrote 0.
inline constexpr int kSchemaVersion = 3;
// The first schema whose links are keyed (journal_chain.h).
inline constexpr int kKeyedSchema = 3;

// Creates the tables of an empty journal, brings an older one to
// kSchemaVersion, and writes in any case, in one transaction: a journal that
// cannot be written is known at once, not at the first price set. `key`
// keys the chain from where it starts being keyed.
JournalResult<void> PrepareSchema(sqlite3* db, const chain::SigningKey& key);
// The tables 1.0.0.1 created (user_version 0), for a bench to fill a journal
// of that release.
const char* FirstReleaseSchema();

// PRAGMA user_version.
JournalResult<int> UserVersion(sqlite3* db);
// For a journal opened to be read: that it is one, and not from a newer
// release.
JournalResult<void> CheckSchema(sqlite3* db);

}  // namespace totem::agent::journal_sql
