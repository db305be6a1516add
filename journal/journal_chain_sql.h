#pragma once
// The hash chain (journal_chain.h) on SQLite: a row's chained columns read
// from a statement or bound to one, the statements that append a row, find
// the head and walk the chain. For journal*.cpp alone.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "journal.h"
#include "journal_chain.h"
#include "journal_sql.h"

namespace totem::journal::sql {

// The columns `first` .. `first + count - 1` of the current row.
std::vector<chain::Value> ReadValues(sqlite3_stmt* s, int first, int count);
// The same columns written into a row's bytes, with no Value between.
void PutColumns(sqlite3_stmt* s, int first, int count, chain::RowWriter& row);
// Binds `values` to the parameters `first`, `first + 1`... (1-based).
void BindValues(sqlite3_stmt* s, int first, const std::vector<chain::Value>& values);

// INSERT of a chained row: its chained columns, then `extra` (columns a row
// changes later: a set's state), then chain_seq and chain_hash.
std::string InsertSql(const chain::ChainTable& table, const std::vector<const char*>& extra = {});
// The id a new row of `table` takes, as SQLite would give it.
std::string NextIdSql(const chain::ChainTable& table);
// chain_seq, chain_hash, then the chained columns, from place ?1 on, in order.
std::string WalkSql(const chain::ChainTable& table);
// The chained tables a journal of schema `version` has.
std::span<const chain::ChainTable* const> TablesOf(int version);
// The row with the highest place of each table: chain_seq, chain_hash.
std::string HeadSql(int version = kSchemaVersion);

struct Head {
    std::int64_t place = 0;
    chain::Hash hash = chain::kGenesis;
};
// The highest of HeadSql()'s rows; the genesis when the journal is empty.
Result<Head> ReadHead(sqlite3* db, sqlite3_stmt* head);

// The check of Journal::VerifyChain, over a connection that reads. Without
// `key`, the keyed links are not checked and the report says so.
Result<ChainReport> VerifyChainOn(sqlite3* db, std::int64_t fromPlace, bool allSets,
                                  const chain::SigningKey* key);

// Gives every row already in a journal of schema 1 its place and hash, in
// the order they happened (a set, then its changes, then the exchanges at
// the same instant), and indexes the places.
Result<void> ChainExistingRows(sqlite3* db);

}  // namespace totem::journal::sql
