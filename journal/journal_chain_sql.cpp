/*
 * Turns chained rows into the values and bytes that get hashed, binds them back to statements, and
 * builds the SQL that appends a row, walks the chain and finds its head. The column order of a
 * ChainTable drives both the INSERT and the SELECT texts, so a row read back by position gives its
 * fields in the order they were hashed. ReadValues and PutColumns must map SQLite's types alike,
 * or the same row would yield two different hashes. ReadHead folds the heads of the tables into
 * one, and ChainExistingRows links rows one after another from the genesis.
 */
#include "journal_chain_sql.h"

#include <bit>
#include <cstring>

#include "journal_sql.h"

namespace totem::journal::sql {

namespace {

using chain::Value;

// Gives "a, b, c" in chain order. The positions that ReadValues and PutColumns count on come from
// this order.
std::string Joined(const chain::ChainTable& t) {
    std::string out;
    for (const char* c : t.columns) out += (out.empty() ? "" : ", ") + std::string(c);
    return out;
}

}  // namespace

std::vector<Value> ReadValues(sqlite3_stmt* s, int first, int count) {
    std::vector<Value> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = first; i < first + count; ++i) {
        Value v;
        switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER:
                v.kind = Value::Int;
                v.integer = sqlite3_column_int64(s, i);
                break;
            case SQLITE_FLOAT:
                v.kind = Value::Real;
                // The bit pattern is kept, not a rounded number: 1.0 becomes 0x3FF0000000000000,
                // and its kind byte also keeps it apart from the integer 1.
                v.integer = std::bit_cast<std::int64_t>(sqlite3_column_double(s, i));
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                v.kind = sqlite3_column_type(s, i) == SQLITE_TEXT ? Value::Text : Value::Blob;
                const void* p = v.kind == Value::Text
                                    ? static_cast<const void*>(sqlite3_column_text(s, i))
                                    : sqlite3_column_blob(s, i);
                // Asked after the text or blob call, which may convert the value: the count then
                // belongs to the form `p` points at.
                const int n = sqlite3_column_bytes(s, i);
                // SQLite gives a null pointer for a blob of no bytes. The kind stays Blob, so an
                // empty blob and a NULL still hash differently.
                if (p != nullptr) v.bytes.assign(static_cast<const char*>(p), n);
                break;
            }
            default: break;
        }
        out.push_back(std::move(v));
    }
    return out;
}

void PutColumns(sqlite3_stmt* s, int first, int count, chain::RowWriter& row) {
    for (int i = first; i < first + count; ++i) {
        switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: row.Int(sqlite3_column_int64(s, i)); break;
            case SQLITE_FLOAT:
                row.Real(std::bit_cast<std::int64_t>(sqlite3_column_double(s, i)));
                break;
            case SQLITE_TEXT: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                // The view points into SQLite's own memory, good until the statement moves on; the
                // writer copies it into its buffer at once.
                row.Text({p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))});
                break;
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
                row.Blob({p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i))});
                break;
            }
            default: row.Null(); break;
        }
    }
}

void BindValues(sqlite3_stmt* s, int first, const std::vector<Value>& values) {
    int i = first;
    for (const Value& v : values) {
        const int n = static_cast<int>(v.bytes.size());
        switch (v.kind) {
            case Value::Null: sqlite3_bind_null(s, i); break;
            case Value::Int: sqlite3_bind_int64(s, i, v.integer); break;
            case Value::Real: sqlite3_bind_double(s, i, std::bit_cast<double>(v.integer)); break;
            // SQLITE_TRANSIENT makes SQLite take its own copy, so `values` may be gone before the
            // statement is stepped.
            case Value::Text: sqlite3_bind_text(s, i, v.bytes.data(), n, SQLITE_TRANSIENT); break;
            case Value::Blob: sqlite3_bind_blob(s, i, v.bytes.data(), n, SQLITE_TRANSIENT); break;
        }
        ++i;
    }
}

std::string InsertSql(const chain::ChainTable& table, const std::vector<const char*>& extra) {
    std::string columns = Joined(table);
    for (const char* c : extra) columns += ", " + std::string(c);
    columns += ", chain_seq, chain_hash";
    // The two more are chain_seq and chain_hash, always bound last: 3 chained columns and 1 extra
    // give ?1 to ?6, with the place at ?5 and the hash at ?6.
    const std::size_t n = table.columns.size() + extra.size() + 2;
    std::string params;
    for (std::size_t i = 1; i <= n; ++i) params += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return "INSERT INTO " + std::string(table.name) + " (" + columns + ") VALUES (" + params + ")";
}

std::string NextIdSql(const chain::ChainTable& table) {
    // max(id) is NULL on an empty table; coalesce then makes the first id 1.
    return "SELECT coalesce(max(id), 0) + 1 FROM " + std::string(table.name);
}

std::string WalkSql(const chain::ChainTable& table) {
    // The chained columns start at result index 2. A row whose chain_seq is NULL fails the
    // comparison and is left out of the walk.
    return "SELECT chain_seq, chain_hash, " + Joined(table) + " FROM " + table.name +
           " WHERE chain_seq >= ?1 ORDER BY chain_seq";
}

std::span<const chain::ChainTable* const> TablesOf(int version) {
    const auto all = chain::Tables();
    // The keyed start is the last of them, and came with schema 3.
    return version >= kKeyedSchema ? all : all.first(all.size() - 1);
}

std::string HeadSql(int version) {
    std::string parts;
    for (const chain::ChainTable* t : TablesOf(version)) {
        // Each ORDER BY with its LIMIT sits in a subselect, since SQLite takes them only after the
        // last part of a UNION ALL. An empty table adds no row.
        parts += std::string(parts.empty() ? "" : " UNION ALL ") +
                 "SELECT * FROM (SELECT chain_seq, chain_hash FROM " + t->name +
                 " WHERE chain_seq IS NOT NULL ORDER BY chain_seq DESC LIMIT 1)";
    }
    return parts;
}

Result<Head> ReadHead(sqlite3* db, sqlite3_stmt* head) {
    Use q(head);
    Head h;
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        // The rows follow the order of the tables, not of their places, so the greatest is kept:
        // 7, 12, 9 ends at 12. With no row at all, place 0 and the genesis hash remain.
        if (q.ColInt(0) <= h.place) continue;
        h.place = q.ColInt(0);
        const void* p = sqlite3_column_blob(head, 1);
        const auto bytes =
            std::string_view(static_cast<const char*>(p ? p : ""),
                             static_cast<std::size_t>(sqlite3_column_bytes(head, 1)));
        // A head that is not a hash is a journal changed by hand: the chain
        // is carried on from it all the same, and the check names the row.
        h.hash = chain::HashFromBytes(bytes).value_or(chain::Hash{});
    }
    if (rc != SQLITE_DONE) return tl::unexpected(ErrorOf(db, sqlite3_errcode(db)));
    return h;
}

// Opens no transaction itself: after an error midway, the rows already updated stay so unless the
// caller rolls back.
Result<void> ChainExistingRows(sqlite3* db) {
    // A table's index here is the number the ordering query below gives it, so the two must change
    // together.
    const chain::ChainTable* tables[] = {&chain::PriceSets(), &chain::SetEvents(),
                                         &chain::Exchanges()};
    Statement order, read[3], mark[3];
    // Sorted by instant, then table number, then id, so that equal times still give one fixed
    // order: a set and an event both at 500 ms come out as the set, then the event.
    auto prepared = order.Prepare(db,
                                  "SELECT 0, id, created_ms AS t FROM price_sets UNION ALL "
                                  "SELECT 1, id, at_ms FROM set_events UNION ALL "
                                  "SELECT 2, id, at_ms FROM exchanges ORDER BY t, 1, 2",
                                  0);
    for (int k = 0; k < 3 && prepared; ++k) {
        prepared = read[k].Prepare(
            db, "SELECT " + Joined(*tables[k]) + " FROM " + tables[k]->name + " WHERE id = ?1", 0);
        if (prepared) {
            prepared = mark[k].Prepare(db,
                                       std::string("UPDATE ") + tables[k]->name +
                                           " SET chain_seq = ?1, chain_hash = ?2 WHERE id = ?3",
                                       0);
        }
    }
    if (!prepared) return tl::unexpected(ErrorOf(prepared.error()));
    int rc;
    Head head;
    while ((rc = sqlite3_step(order.get())) == SQLITE_ROW) {
        const int k = sqlite3_column_int(order.get(), 0);
        const std::int64_t id = sqlite3_column_int64(order.get(), 1);
        const chain::ChainTable& t = *tables[k];
        std::vector<Value> values;
        {
            Use r(read[k].get());
            r.Int(1, id);
            if (r.Step() != SQLITE_ROW) return tl::unexpected(ErrorOf(db, sqlite3_errcode(db)));
            // ReadValues copies the columns, so `values` stays good after the scope of `r` ends.
            values = ReadValues(read[k].get(), 0, static_cast<int>(t.columns.size()));
        }
        // Raised before hashing, because the place is part of the row's bytes: the first row is
        // hashed with place 1 over 32 zero bytes, the second with place 2 over the first one's
        // hash.
        head.place += 1;
        head.hash = chain::Link(head.hash, chain::RowBytes(t, head.place, values));
        Use m(mark[k].get());
        m.Int(1, head.place).Int(3, id);
        sqlite3_bind_blob(mark[k].get(), 2, head.hash.data(), static_cast<int>(head.hash.size()),
                          SQLITE_TRANSIENT);
        if (m.Step() != SQLITE_DONE) return tl::unexpected(ErrorOf(db, sqlite3_errcode(db)));
    }
    if (rc != SQLITE_DONE) return tl::unexpected(ErrorOf(db, rc));
    return {};
}

}  // namespace totem::journal::sql
