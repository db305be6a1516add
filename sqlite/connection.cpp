/*
 * Opens and sets up SQLite connections and runs simple SQL on them, turning each failing result
 * code into a Failure through FailureOf.
 */
#include "sqlite/connection.h"

#include "sqlite/statement.h"

namespace totem::sqlite {

Failure FailureOf(sqlite3* db, int rc) {
    return {rc, db != nullptr && sqlite3_errcode(db) == rc ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

Result<Connection> Open(const std::string& path, int flags, std::chrono::milliseconds busy) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // Owned before rc is checked, so the early return closes it too, after FailureOf has copied
    // the message out.
    Connection c(db);  // a failed open leaves a handle to close, with its message
    if (rc != SQLITE_OK) return tl::unexpected(FailureOf(db, rc));
    sqlite3_busy_timeout(db, static_cast<int>(busy.count()));
    return c;
}

Result<void> WriteAhead(sqlite3* db) {
    // Call this outside a transaction: inside one, SQLite refuses the change to WAL and ignores
    // foreign_keys. The last two settings belong to the connection, not the file.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
        if (auto r = Exec(db, pragma); !r) return r;
    }
    return {};
}

Result<void> Exec(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return tl::unexpected(FailureOf(db, rc));
    return {};
}

Result<int> IntOf(sqlite3* db, const char* sql) {
    Statement s;
    if (auto r = s.Prepare(db, sql, 0); !r) return tl::unexpected(r.error());
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return sqlite3_column_int(s.get(), 0);
    if (rc == SQLITE_DONE) return 0;
    return tl::unexpected(FailureOf(db, rc));
}

}  // namespace totem::sqlite
