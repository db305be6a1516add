#pragma once
// A prepared statement: its owner, and its use for one query with the
// binding and reading of values as our files store them (an instant as
// milliseconds since 1970 UTC, a missing value as NULL).
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/failure.h"

namespace totem::sqlite {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

void Bind(sqlite3_stmt* s, int i, const std::string& text);
void Bind(sqlite3_stmt* s, int i, std::int64_t v);
void Bind(sqlite3_stmt* s, int i, Instant t);
void Bind(sqlite3_stmt* s, int i, const std::optional<std::int64_t>& v);
void Bind(sqlite3_stmt* s, int i, const std::optional<Instant>& t);
void BindBlob(sqlite3_stmt* s, int i, std::string_view bytes);

// The columns of the current row; NULL reads as "" or 0.
std::string Text(sqlite3_stmt* s, int col);
std::string Blob(sqlite3_stmt* s, int col);
std::int64_t Int(sqlite3_stmt* s, int col);
Instant Time(sqlite3_stmt* s, int col);
std::optional<std::int64_t> MaybeInt(sqlite3_stmt* s, int col);
std::optional<Instant> MaybeTime(sqlite3_stmt* s, int col);

// A prepared statement, finalized with its owner.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(s_); }
    Statement(Statement&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    // Persistent by default: a statement kept is one used many times.
    Result<void> Prepare(sqlite3* db, std::string_view sql,
                         unsigned flags = SQLITE_PREPARE_PERSISTENT);
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    sqlite3_stmt* s_ = nullptr;
};

// A statement in use for one query, reset and unbound when the scope ends, so
// that no read stays open (it would hold an old snapshot of the file).
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_ == nullptr) return;
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    operator sqlite3_stmt*() const { return s_; }

    Use& Text(int i, const std::string& v) { return Bound(i, v); }
    Use& Int(int i, std::int64_t v) { return Bound(i, v); }
    Use& Time(int i, Instant t) { return Bound(i, t); }
    Use& MaybeInt(int i, const std::optional<std::int64_t>& v) { return Bound(i, v); }
    Use& MaybeTime(int i, const std::optional<Instant>& t) { return Bound(i, t); }
    Use& Blob(int i, std::string_view bytes) {
        BindBlob(s_, i, bytes);
        return *this;
    }
    int Step() { return sqlite3_step(s_); }
    std::string ColText(int i) const { return sqlite::Text(s_, i); }
    std::string ColBlob(int i) const { return sqlite::Blob(s_, i); }
    std::int64_t ColInt(int i) const { return sqlite::Int(s_, i); }
    Instant ColTime(int i) const { return sqlite::Time(s_, i); }
    std::optional<std::int64_t> ColMaybeInt(int i) const { return sqlite::MaybeInt(s_, i); }
    std::optional<Instant> ColMaybeTime(int i) const { return sqlite::MaybeTime(s_, i); }

private:
    template <class T>
    Use& Bound(int i, const T& v) {
        Bind(s_, i, v);
        return *this;
    }
    sqlite3_stmt* s_;
};

}  // namespace totem::sqlite
