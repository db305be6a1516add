#pragma once
// A connection of the test's own to a journal file, beside the journal's:
// to hold its write lock as another program would, to load an old journal,
// to look at what SQLite plans.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace totem::testing {

class SqlPeer {
public:
    explicit SqlPeer(const std::filesystem::path& path) {
        sqlite3_open(path.c_str(), &db_);
        sqlite3_busy_timeout(db_, 5000);
    }
    ~SqlPeer() { sqlite3_close(db_); }
    SqlPeer(const SqlPeer&) = delete;
    SqlPeer& operator=(const SqlPeer&) = delete;

    bool Exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            ADD_FAILURE() << sql.substr(0, 80) << " : " << (message ? message : "?");
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }
    // Each row's columns, joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << " : " << sqlite3_errmsg(db_);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* t = sqlite3_column_text(s, c);
                row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }

    // `row` called on each row of `sql`, as SQLite gives it.
    template <typename Row>
    void Each(const std::string& sql, Row row) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << " : " << sqlite3_errmsg(db_);
            return;
        }
        while (sqlite3_step(s) == SQLITE_ROW) row(s);
        sqlite3_finalize(s);
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace totem::testing
