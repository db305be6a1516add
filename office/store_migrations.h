#pragma once
// The store's schema, one migration per version from the first: a file made
// by any earlier release is brought up to date when it is opened, each step
// in its own transaction, and PRAGMA user_version says how far it got.
#include <sqlite3.h>

#include <span>
#include <string>

#include "office/error.h"

namespace totem::office {

struct Migration {
    int version;      // user_version once it has run: 1, 2, 3... in order
    const char* sql;  // may hold several statements
};

// Every migration of this release, in order.
std::span<const Migration> StoreMigrations();

// Our files carry this in PRAGMA application_id, so that another SQLite file
// given by mistake (a station's journal) is refused rather than changed.
inline constexpr int kStoreApplicationId = 0x546f4f66;

// Runs the migrations past the file's user_version. A file newer than the
// last migration is refused: this release does not know its tables.
Result<void> Migrate(sqlite3* db, std::span<const Migration> migrations);

}  // namespace totem::office
