#pragma once
// What SQLite said when something failed: its code, for the caller to tell
// a full disk from a lock, and its own words, for whoever reads the log.
// The system's side of a failure only: each room that uses SQLite maps it
// into its own Error at the seam, its code chosen from `code` (a full disk,
// a lock), French words of its own, and `words` as the system's text.
#include <sqlite3.h>

#include <string>
#include <tl/expected.hpp>

namespace totem::sqlite {

struct Failure {
    int code = SQLITE_ERROR;
    std::string words;  // "disk I/O error"
};

template <class T>
using Result = tl::expected<T, Failure>;

// The failure `rc` on `db`: the connection's message when it is about that
// failure (it names the table, the constraint), SQLite's text of the code
// otherwise (`db` may be null).
Failure FailureOf(sqlite3* db, int rc);

}  // namespace totem::sqlite
