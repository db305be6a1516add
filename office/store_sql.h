#pragma once
// What the store's files share: the names kept in the file, binding and
// reading its columns (sqlite/statement.h). For office/store*.cpp alone.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "office/store.h"
#include "sqlite/statement.h"

namespace totem::office::store_sql {

inline const char* ActionName(Action a) {
    switch (a) {
        case Action::Approve: return "approval";
        case Action::Reject: return "rejection";
        case Action::Publish: return "publication";
        case Action::Withdraw: return "withdrawal";
    }
    return "?";
}

using sqlite::Bind;
using sqlite::MaybeTime;
using sqlite::Text;
using sqlite::Time;
using sqlite::Use;

// A station's instant as the file keeps it: without its offset.
inline std::optional<wire::StationTime> MaybeStationTime(sqlite3_stmt* st, int i) {
    const auto at = MaybeTime(st, i);
    if (!at) return std::nullopt;
    return wire::StationTime{*at, 0};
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

// In a SELECT that begins with this list, id is column 0, the six prices are 4 to 9 and updated_ms
// is 16. A name added in the middle shifts the positions after it.
inline constexpr const char* kProposalColumns =
    "id, author, created_ms, display, sp98, sp95, super, go, gpl, go_froid, at_ms, force, "
    "targets, needs_approval, state, version, updated_ms";

}  // namespace totem::office::store_sql
