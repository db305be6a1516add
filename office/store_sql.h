#pragma once
// What the store's files share: the names kept in the file, binding and
// reading columns, a statement reset after each use. For office/store*.cpp
// alone.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "office/store.h"

namespace totem::office::store_sql {

inline const char* PresenceName(Presence p) {
    switch (p) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: break;
    }
    return "unknown";
}

inline Presence PresenceNamed(const std::string& s) {
    if (s == "online") return Presence::Online;
    if (s == "offline") return Presence::Offline;
    return Presence::Unknown;
}

inline const char* ActionName(Action a) {
    switch (a) {
        case Action::Approve: return "approval";
        case Action::Reject: return "rejection";
        case Action::Publish: return "publication";
        case Action::Withdraw: return "withdrawal";
    }
    return "?";
}

inline void Bind(sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
inline void Bind(sqlite3_stmt* st, int i, std::int64_t v) { sqlite3_bind_int64(st, i, v); }
inline void Bind(sqlite3_stmt* st, int i, Instant t) { sqlite3_bind_int64(st, i, ToUnixMs(t)); }
inline void Bind(sqlite3_stmt* st, int i, const std::optional<Instant>& t) {
    if (t)
        Bind(st, i, *t);
    else
        sqlite3_bind_null(st, i);
}
inline void BindPrices(sqlite3_stmt* st, int first, const PriceTexts& p) {
    for (std::size_t k = 0; k < p.size(); ++k) Bind(st, first + static_cast<int>(k), p[k]);
}
// NULL for a product the set does not carry.
inline void BindAuditPrices(sqlite3_stmt* st, int first, const std::optional<PriceTexts>& p) {
    for (std::size_t k = 0; k < kProducts.size(); ++k) {
        const int i = first + static_cast<int>(k);
        if (p && !(*p)[k].empty())
            Bind(st, i, (*p)[k]);
        else
            sqlite3_bind_null(st, i);
    }
}

inline std::string Text(sqlite3_stmt* st, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return t != nullptr ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
                        : std::string();
}
inline Instant Ms(sqlite3_stmt* st, int col) { return FromUnixMs(sqlite3_column_int64(st, col)); }
inline std::optional<Instant> OptMs(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
    return Ms(st, col);
}
inline PriceTexts Prices(sqlite3_stmt* st, int first) {
    PriceTexts p;
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = Text(st, first + static_cast<int>(k));
    return p;
}

// "3 stations : st-1 st-2 st-9".
inline std::string JoinStations(const std::vector<std::string>& stations) {
    std::string out =
        std::to_string(stations.size()) + (stations.size() == 1 ? " station :" : " stations :");
    for (const auto& s : stations) out += " " + s;
    return out;
}

// A prepared statement for one use: reset when it goes, so that no read
// stays open (it would hold an old snapshot of the file for later reads).
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* st) : st_(st) {}
    ~Stmt() {
        if (st_ != nullptr) sqlite3_reset(st_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    operator sqlite3_stmt*() const { return st_; }

private:
    sqlite3_stmt* st_;
};

inline constexpr const char* kProposalColumns =
    "id, author, created_ms, display, sp98, sp95, super, go, gpl, go_froid, at_ms, force, "
    "targets, needs_approval, state, version, updated_ms";

}  // namespace totem::office::store_sql
