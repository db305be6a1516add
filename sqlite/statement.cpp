/*
 * Carries values between C++ types and a SQLite statement, and compiles SQL into a Statement. The
 * Bind overloads fill parameters, counted from 1, before the first step; the readers take columns,
 * counted from 0, from the current row. Instants and optional values end in the int64 overload or
 * in NULL.
 */
#include "sqlite/statement.h"

namespace totem::sqlite {

void Bind(sqlite3_stmt* s, int i, const std::string& text) {
    // SQLITE_TRANSIENT has SQLite copy the bytes before the call returns, so `text` may die before
    // the statement runs.
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void Bind(sqlite3_stmt* s, int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
void Bind(sqlite3_stmt* s, int i, Instant t) { Bind(s, i, std::int64_t{t.time_since_epoch().count()}); }
void Bind(sqlite3_stmt* s, int i, const std::optional<std::int64_t>& v) {
    if (v)
        Bind(s, i, *v);
    else
        sqlite3_bind_null(s, i);
}
void Bind(sqlite3_stmt* s, int i, const std::optional<Instant>& t) {
    if (t)
        Bind(s, i, *t);
    else
        sqlite3_bind_null(s, i);
}
void BindBlob(sqlite3_stmt* s, int i, std::string_view bytes) {
    sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string Text(sqlite3_stmt* s, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    // The length is asked after the text, so it counts the UTF-8 form, and an embedded NUL does
    // not cut the string.
    return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
                        : std::string();
}
std::string Blob(sqlite3_stmt* s, int col) {
    const void* p = sqlite3_column_blob(s, col);
    return p != nullptr ? std::string(static_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
                        : std::string();
}
std::int64_t Int(sqlite3_stmt* s, int col) { return sqlite3_column_int64(s, col); }
Instant Time(sqlite3_stmt* s, int col) { return Instant(std::chrono::milliseconds(Int(s, col))); }
std::optional<std::int64_t> MaybeInt(sqlite3_stmt* s, int col) {
    // Asked first because Int reads NULL as 0, the same as a stored 0.
    if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::nullopt;
    return Int(s, col);
}
std::optional<Instant> MaybeTime(sqlite3_stmt* s, int col) {
    if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::nullopt;
    return Time(s, col);
}

Result<void> Statement::Prepare(sqlite3* db, std::string_view sql, unsigned flags) {
    // A second Prepare drops the earlier statement; on the first, finalizing null does nothing.
    sqlite3_finalize(s_);
    s_ = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &s_, nullptr);
    if (rc != SQLITE_OK) return tl::unexpected(FailureOf(db, rc));
    return {};
}

}  // namespace totem::sqlite
