#pragma once
// A connection to one of our files: opened to wait a while for another
// program's lock, written through a write-ahead log.
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "sqlite/failure.h"

namespace totem::sqlite {

// An open connection, closed with its owner: declare it before the
// statements prepared on it, so that they are finalized first.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    ~Connection() { sqlite3_close(db_); }
    Connection(Connection&& o) noexcept : db_(o.release()) {}
    Connection& operator=(Connection&& o) noexcept {
        std::swap(db_, o.db_);
        return *this;
    }
    sqlite3* get() const { return db_; }
    // Handed to an owner of its own, which closes it.
    sqlite3* release() {
        sqlite3* db = db_;
        db_ = nullptr;
        return db;
    }

private:
    sqlite3* db_ = nullptr;
};

// Opens `path` with sqlite3_open_v2's `flags`. A lock another connection
// holds (totem-send on the journal, the audit command on the store) is
// waited for up to `busy` rather than failed at once.
Result<Connection> Open(const std::string& path, int flags, std::chrono::milliseconds busy);

// How a file we write is kept: a write-ahead log, so that readers never wait
// behind the writer; synchronous FULL, so that a commit is on the disk before
// the caller goes on, a power cut included; foreign keys checked.
Result<void> WriteAhead(sqlite3* db);

// Runs `sql` (several statements allowed).
Result<void> Exec(sqlite3* db, const char* sql);

// The first column of the first row of `sql` (0 when there is none): a
// pragma, a count.
Result<int> IntOf(sqlite3* db, const char* sql);

}  // namespace totem::sqlite
