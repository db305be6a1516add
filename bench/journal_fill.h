#pragma once
// What the journal's benches share: their clock and percentiles, and a
// journal of a station after years of work, for the benches: `exchanges`
// rows over kDisplays displays, a set for every kExchangesPerSet, a minute
// apart and ending now, each set applied by its last exchange (with its
// change of state). Written as 1.0.0.1 wrote its journal, straight through
// SQLite in one transaction: the journal's first open brings it to this
// release's schema and chains its rows.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_chain_sql.h"
#include "journal/journal_key.h"
#include "journal/journal_sql.h"
#include "platform/utc_time.h"
#include "sqlite/connection.h"
#include "sqlite/statement.h"

namespace totem::bench {

inline constexpr int kDisplays = 4;
inline constexpr int kExchangesPerSet = 10;
inline constexpr std::int64_t kMinute = 60'000;

using Steady = std::chrono::steady_clock;

inline double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the vector by value, so sorting leaves the caller's order alone. The index is p times the
// size, cut to the last element: with 10 values, 0.5 gives index 5, the upper of the two middle
// ones, and 1.0 gives 10, brought back to 9.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Nothing leaves the journal while it is measured.
inline journal::JournalOptions KeepEverything() {
    journal::JournalOptions o;
    o.keepDays = 0;
    return o;
}

inline bool FillExec(sqlite3* db, const char* sql) {
    const auto r = sqlite::Exec(db, sql);
    if (!r) std::fprintf(stderr, "bench : %.60s : %s\n", sql, r.error().words.c_str());
    return r.has_value();
}

// The file as sqlite3_open leaves it: no wait for a lock, the default pragmas.
inline sqlite::Connection FillOpen(const std::string& path) {
    auto c = sqlite::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, {});
    return c ? std::move(*c) : sqlite::Connection();
}

inline bool FillFirstRelease(const std::string& path, std::int64_t exchanges) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    sqlite::Connection conn = FillOpen(path);
    sqlite3* db = conn.get();
    if (db == nullptr) return false;
    bool ok = FillExec(db, "PRAGMA synchronous = OFF") && FillExec(db, "BEGIN") &&
              FillExec(db, journal::sql::FirstReleaseSchema());
    sqlite::Statement set, event, ex;
    ok = ok &&
         set.Prepare(db,
                     "INSERT INTO price_sets (id, display, sp98, sp95, super, go, gpl, go_froid, "
                     "at_ms, force, origin, version, state, created_ms, updated_ms, attempts, "
                     "retry_ms) VALUES (?1, ?2, '1,899', '1,859', '', '1,659', '0,999', '', "
                     "NULL, 0, 'mqtt', ?3, 'applied', ?4, ?4, 1, NULL)") &&
         event.Prepare(db,
                       "INSERT INTO set_events (set_id, at_ms, state, note) VALUES (?1, ?2, "
                       "'applied', 'acknowledged')") &&
         ex.Prepare(db,
                    "INSERT INTO exchanges (at_ms, display, port, payload, result, diagnosis, "
                    "message, duration_ms, trace, set_id, source) VALUES (?1, ?2, '/dev/ttyS0', "
                    "'81,89971,85941,65950,999', ?3, ?3, 'l''afficheur a accepté les prix', "
                    "420, ?4, ?5, 'agent')");
    const std::string trace =
        "   0 ms → ENQ\n  31 ms ← ACK\n  31 ms → bloc 02 38 31 2C 38 39 39 37 31 2C 38 35 34 31 "
        "2C 36 35 39 35 30 2C 39 39 39 03\n 223 ms → BCC 0F\n 390 ms ← ACK\n 390 ms → EOT\n";
    const std::int64_t now = platform::ToUnixMs(platform::SystemNow());
    const std::int64_t start = now - exchanges * kMinute;
    for (std::int64_t i = 0; ok && i < exchanges; ++i) {
        const std::int64_t setId = i / kExchangesPerSet + 1;
        const std::string display = "d" + std::to_string(setId % kDisplays);
        const std::int64_t at = start + i * kMinute;
        if (i % kExchangesPerSet == 0) {
            sqlite::Use s(set.get());
            s.Int(1, setId).Text(2, display).Text(3, "r" + std::to_string(setId)).Int(4, at);
            ok = s.Step() == SQLITE_DONE;
            sqlite::Use e(event.get());
            e.Int(1, setId).Int(2, at);
            ok = ok && e.Step() == SQLITE_DONE;
        }
        const bool last = i % kExchangesPerSet == kExchangesPerSet - 1;
        sqlite::Use e(ex.get());
        e.Int(1, at).Text(2, display).Text(3, last ? "acknowledged" : "not_acknowledged");
        e.Text(4, trace).Int(5, setId);
        ok = ok && e.Step() == SQLITE_DONE;
    }
    return ok && FillExec(db, "COMMIT");
}

// The same station's journal as this release's writer leaves it: made by
// Journal::Open (the schema, the key beside it, the keyed chain's start at
// place 1), then every row keyed in the order written, straight through
// SQLite in one transaction.
inline bool FillKeyed(const std::string& path, std::int64_t exchanges) {
    using journal::chain::Value;
    namespace chain = journal::chain;
    namespace sql = journal::sql;
    for (const std::string& f : {path, path + "-wal", path + "-shm"}) std::remove(f.c_str());
    const std::string keyPath = chain::KeyPathFor(path);
    std::remove(keyPath.c_str());
    if (!journal::Journal::Open(path, journal::Journal::Mode::Write, KeepEverything()))
        return false;
    const auto key = chain::SigningKey::Load(keyPath);
    if (!key) return false;
    sqlite::Connection conn = FillOpen(path);
    sqlite3* db = conn.get();
    if (db == nullptr) return false;
    bool ok = FillExec(db, "PRAGMA synchronous = OFF") && FillExec(db, "BEGIN");
    struct Insert {
        const chain::ChainTable& table;
        std::string sql;
        sqlite::Statement s = {};
    };
    Insert set{chain::PriceSets(),
               sql::InsertSql(chain::PriceSets(), {"state", "updated_ms", "attempts", "retry_ms"})};
    Insert event{chain::SetEvents(), sql::InsertSql(chain::SetEvents())};
    Insert ex{chain::Exchanges(), sql::InsertSql(chain::Exchanges())};
    for (Insert* i : {&set, &event, &ex}) ok = ok && i->s.Prepare(db, i->sql);
    chain::Linker linker(key->ChainKey());
    std::int64_t place = 1;
    chain::Hash head{};
    {
        sqlite::Statement q;
        ok = ok && q.Prepare(db, "SELECT chain_hash FROM chain_keyed WHERE chain_seq = 1");
        sqlite::Use first(q.get());
        const std::string hash = ok && first.Step() == SQLITE_ROW ? first.ColBlob(0) : "";
        ok = ok && hash.size() == head.size();
        if (ok) std::copy_n(hash.begin(), head.size(), head.begin());
    }
    std::string bytes;
    auto append = [&](Insert& i, const std::vector<Value>& values,
                      const std::vector<Value>& extra) {
        ++place;
        chain::RowWriter row(bytes, i.table, place);
        for (const Value& v : values) row.Put(v);
        head = linker.WithKey(head, bytes);
        sqlite::Use u(i.s.get());
        sql::BindValues(u, 1, values);
        const int n = static_cast<int>(values.size() + extra.size());
        sql::BindValues(u, static_cast<int>(values.size()) + 1, extra);
        u.Int(n + 1, place).Blob(n + 2, chain::AsBytes(head));
        return u.Step() == SQLITE_DONE;
    };
    const std::string trace =
        "   0 ms → ENQ\n  31 ms ← ACK\n  31 ms → bloc 02 38 31 2C 38 39 39 37 31 2C 38 35 34 31 "
        "2C 36 35 39 35 30 2C 39 39 39 03\n 223 ms → BCC 0F\n 390 ms ← ACK\n 390 ms → EOT\n";
    const std::int64_t now = platform::ToUnixMs(platform::SystemNow());
    const std::int64_t start = now - exchanges * kMinute;
    auto text = [](const std::string& t) { return Value::Of(t); };
    for (std::int64_t i = 0; ok && i < exchanges; ++i) {
        const std::int64_t setId = i / kExchangesPerSet + 1;
        const std::string display = "d" + std::to_string(setId % kDisplays);
        const std::int64_t at = start + i * kMinute;
        if (i % kExchangesPerSet == 0) {
            ok =
                append(set,
                       {Value::Of(setId), text(display), text("1,899"), text("1,859"), text(""),
                        text("1,659"), text("0,999"), text(""), Value{}, Value::Of(std::int64_t{0}),
                        text("mqtt"), text("r" + std::to_string(setId)), Value::Of(at)},
                       {text("applied"), Value::Of(at), Value::Of(std::int64_t{1}), Value{}}) &&
                append(event,
                       {Value::Of(setId), Value::Of(setId), Value::Of(at), text("applied"),
                        text("acknowledged")},
                       {});
        }
        const bool last = i % kExchangesPerSet == kExchangesPerSet - 1;
        const std::string result = last ? "acknowledged" : "not_acknowledged";
        ok = ok && append(ex,
                          {Value::Of(i + 1), Value::Of(at), text(display), text("/dev/ttyS0"),
                           text("81,89971,85941,65950,999"), text(result), text(result),
                           text("l'afficheur a accepté les prix"), Value::Of(std::int64_t{420}),
                           text(trace), Value::Of(setId), text("agent")},
                          {});
    }
    return ok && FillExec(db, "COMMIT");
}

}  // namespace totem::bench
