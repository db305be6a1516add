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

#include "agent/journal.h"
#include "agent/journal_chain_sql.h"
#include "agent/journal_key.h"
#include "agent/journal_sql.h"
#include "platform/utc_time.h"

namespace totem::bench {

inline constexpr int kDisplays = 4;
inline constexpr int kExchangesPerSet = 10;
inline constexpr std::int64_t kMinute = 60'000;

using Steady = std::chrono::steady_clock;

inline double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Nothing leaves the journal while it is measured.
inline agent::JournalOptions KeepEverything() {
    agent::JournalOptions o;
    o.keepDays = 0;
    return o;
}

inline bool FillExec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "bench : %.60s : %s\n", sql, message ? message : "?");
    sqlite3_free(message);
    return false;
}

inline bool FillFirstRelease(const std::string& path, std::int64_t exchanges) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    bool ok = FillExec(db, "PRAGMA synchronous = OFF") && FillExec(db, "BEGIN") &&
              FillExec(db, agent::journal_sql::FirstReleaseSchema());
    sqlite3_stmt *set = nullptr, *event = nullptr, *ex = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO price_sets (id, display, sp98, sp95, super, go, gpl, go_froid, "
                       "at_ms, force, origin, version, state, created_ms, updated_ms, attempts, "
                       "retry_ms) VALUES (?1, ?2, '1,899', '1,859', '', '1,659', '0,999', '', "
                       "NULL, 0, 'mqtt', ?3, 'applied', ?4, ?4, 1, NULL)",
                       -1, &set, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO set_events (set_id, at_ms, state, note) VALUES (?1, ?2, "
                       "'applied', 'acknowledged')",
                       -1, &event, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO exchanges (at_ms, display, port, payload, result, diagnosis, "
                       "message, duration_ms, trace, set_id, source) VALUES (?1, ?2, '/dev/ttyS0', "
                       "'81,89971,85941,65950,999', ?3, ?3, 'l''afficheur a accepté les prix', "
                       "420, ?4, ?5, 'agent')",
                       -1, &ex, nullptr);
    const std::string trace =
        "   0 ms → ENQ\n  31 ms ← ACK\n  31 ms → bloc 02 38 31 2C 38 39 39 37 31 2C 38 35 34 31 "
        "2C 36 35 39 35 30 2C 39 39 39 03\n 223 ms → BCC 0F\n 390 ms ← ACK\n 390 ms → EOT\n";
    const std::int64_t now = agent::ToUnixMs(platform::SystemNow());
    const std::int64_t start = now - exchanges * kMinute;
    for (std::int64_t i = 0; ok && i < exchanges; ++i) {
        const std::int64_t setId = i / kExchangesPerSet + 1;
        const std::string display = "d" + std::to_string(setId % kDisplays);
        const std::int64_t at = start + i * kMinute;
        if (i % kExchangesPerSet == 0) {
            const std::string version = "r" + std::to_string(setId);
            sqlite3_bind_int64(set, 1, setId);
            sqlite3_bind_text(set, 2, display.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(set, 3, version.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(set, 4, at);
            ok = sqlite3_step(set) == SQLITE_DONE;
            sqlite3_reset(set);
            sqlite3_bind_int64(event, 1, setId);
            sqlite3_bind_int64(event, 2, at);
            ok = ok && sqlite3_step(event) == SQLITE_DONE;
            sqlite3_reset(event);
        }
        const bool last = i % kExchangesPerSet == kExchangesPerSet - 1;
        sqlite3_bind_int64(ex, 1, at);
        sqlite3_bind_text(ex, 2, display.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ex, 3, last ? "acknowledged" : "not_acknowledged", -1, SQLITE_STATIC);
        sqlite3_bind_text(ex, 4, trace.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(ex, 5, setId);
        ok = ok && sqlite3_step(ex) == SQLITE_DONE;
        sqlite3_reset(ex);
    }
    sqlite3_finalize(set);
    sqlite3_finalize(event);
    sqlite3_finalize(ex);
    ok = ok && FillExec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// The same station's journal as this release's writer leaves it: made by
// Journal::Open (the schema, the key beside it, the keyed chain's start at
// place 1), then every row keyed in the order written, straight through
// SQLite in one transaction.
inline bool FillKeyed(const std::string& path, std::int64_t exchanges) {
    using agent::chain::Value;
    namespace chain = agent::chain;
    namespace sql = agent::journal_sql;
    for (const std::string& f : {path, path + "-wal", path + "-shm"}) std::remove(f.c_str());
    const std::string keyPath = chain::KeyPathFor(path);
    std::remove(keyPath.c_str());
    if (!agent::Journal::Open(path, agent::Journal::Mode::Write, KeepEverything())) return false;
    const auto key = chain::SigningKey::Load(keyPath);
    if (!key) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    bool ok = FillExec(db, "PRAGMA synchronous = OFF") && FillExec(db, "BEGIN");
    struct Insert {
        const chain::ChainTable& table;
        std::string sql;
        sqlite3_stmt* s = nullptr;
    };
    Insert set{chain::PriceSets(),
               sql::InsertSql(chain::PriceSets(), {"state", "updated_ms", "attempts", "retry_ms"})};
    Insert event{chain::SetEvents(), sql::InsertSql(chain::SetEvents())};
    Insert ex{chain::Exchanges(), sql::InsertSql(chain::Exchanges())};
    for (Insert* i : {&set, &event, &ex}) {
        ok = ok && sqlite3_prepare_v2(db, i->sql.c_str(), -1, &i->s, nullptr) == SQLITE_OK;
    }
    chain::Linker linker(key->ChainKey());
    std::int64_t place = 1;
    chain::Hash head{};
    {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT chain_hash FROM chain_keyed WHERE chain_seq = 1", -1, &q,
                           nullptr);
        ok = ok && sqlite3_step(q) == SQLITE_ROW && sqlite3_column_bytes(q, 0) == 32;
        if (ok)
            std::copy_n(static_cast<const std::uint8_t*>(sqlite3_column_blob(q, 0)), 32,
                        head.begin());
        sqlite3_finalize(q);
    }
    std::string bytes;
    auto append = [&](Insert& i, const std::vector<Value>& values,
                      const std::vector<Value>& extra) {
        ++place;
        chain::RowWriter row(bytes, i.table, place);
        for (const Value& v : values) row.Put(v);
        head = linker.WithKey(head, bytes);
        sql::BindValues(i.s, 1, values);
        const int n = static_cast<int>(values.size() + extra.size());
        sql::BindValues(i.s, static_cast<int>(values.size()) + 1, extra);
        sqlite3_bind_int64(i.s, n + 1, place);
        sqlite3_bind_blob(i.s, n + 2, head.data(), 32, SQLITE_TRANSIENT);
        const bool done = sqlite3_step(i.s) == SQLITE_DONE;
        sqlite3_reset(i.s);
        return done;
    };
    const std::string trace =
        "   0 ms → ENQ\n  31 ms ← ACK\n  31 ms → bloc 02 38 31 2C 38 39 39 37 31 2C 38 35 34 31 "
        "2C 36 35 39 35 30 2C 39 39 39 03\n 223 ms → BCC 0F\n 390 ms ← ACK\n 390 ms → EOT\n";
    const std::int64_t now = agent::ToUnixMs(platform::SystemNow());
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
    for (Insert* i : {&set, &event, &ex}) sqlite3_finalize(i->s);
    ok = ok && FillExec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

}  // namespace totem::bench
