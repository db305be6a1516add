#pragma once
// What the journal's files share: a row read into a record, an SQLite
// failure told in French. For journal*.cpp alone.
#include <optional>
#include <string>

#include "journal.h"
#include "journal_key.h"
#include "sqlite/connection.h"
#include "sqlite/statement.h"

namespace totem::journal::sql {

using sqlite::Statement;
using sqlite::Use;

// The columns of kSetColumns (journal_queries.h), in order, from `first` on.
PriceSet ReadSet(const Use& q, int first = 0);
// The columns of kExchangeColumns, in order.
ExchangeRecord ReadExchange(const Use& q);

// What SQLite said, as the journal's error: its code, French words, and
// SQLite's own text apart.
Error ErrorOf(const sqlite::Failure& f);
inline Error ErrorOf(sqlite3* db, int rc) { return ErrorOf(sqlite::FailureOf(db, rc)); }
// Whether the same change may succeed later (a disk with room again, a lock
// released), so that it is worth keeping.
bool Passing(const Error& e);

// Runs `sql` (several statements allowed); the error when one fails.
Result<void> Exec(sqlite3* db, const char* sql);

// The schema this release writes (PRAGMA user_version); 1.0.0.1 wrote 0.
inline constexpr int kSchemaVersion = 4;
// The first schema whose links are keyed (journal_chain.h).
inline constexpr int kKeyedSchema = 3;

// Creates the tables of an empty journal, brings an older one to
// kSchemaVersion, and writes in any case, in one transaction: a journal that
// cannot be written is known at once, not at the first price set. `key`
// keys the chain from where it starts being keyed.
Result<void> PrepareSchema(sqlite3* db, const chain::SigningKey& key);
// The tables 1.0.0.1 created (user_version 0), for a bench to fill a journal
// of that release.
const char* FirstReleaseSchema();

// PRAGMA user_version.
Result<int> UserVersion(sqlite3* db);
// For a journal opened to be read: that it is one, and not from a newer
// release.
Result<void> CheckSchema(sqlite3* db);

}  // namespace totem::journal::sql
