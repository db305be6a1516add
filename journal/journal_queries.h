#pragma once
// The journal's queries, as SQL text, in one place: each is built with only
// the filters it is given, on the indexes of the schema (journal_schema.cpp),
// so that its cost does not grow with the journal. A test checks the plan of
// each.
#include <string>

#include "journal.h"

namespace totem::journal::queries {

inline const std::string kSetColumns =
    "id, display, sp98, sp95, super, go, gpl, go_froid, at_ms, force, origin, version, state, "
    "created_ms, updated_ms, attempts, retry_ms";
inline const std::string kExchangeColumns =
    "id, at_ms, display, port, payload, result, diagnosis, message, duration_ms, trace, set_id, "
    "source";

// Predicates of partial indexes: a query must repeat one word for word for
// SQLite to use its index.
inline const std::string kOpenState = "state IN ('pending', 'sending', 'failed')";
inline const std::string kAcknowledged = "result = 'acknowledged' AND set_id IS NOT NULL";

inline const std::string kCheckColumns =
    "id, at_ms, display, product, fuel, state, shown, declared, declared_ms, since_ms, note";
// The declaration checks a report reads: those of the period [?2, ?3), and
// before them the last of each product, the state the period starts in. Of
// display ?1 by its index; of every display when `oneDisplay` is false.
inline std::string ChecksBeforeSql(bool oneDisplay) {
    return "SELECT " + kCheckColumns +
           " FROM declaration_checks WHERE id IN (SELECT max(id) FROM declaration_checks WHERE " +
           (oneDisplay ? "display = ?1 AND at_ms < ?2 GROUP BY product, fuel"
                       : "at_ms < ?2 GROUP BY display, product, fuel") +
           ") ORDER BY at_ms, id";
}
inline std::string ChecksBetweenSql(bool oneDisplay) {
    return "SELECT " + kCheckColumns + " FROM declaration_checks WHERE " +
           (oneDisplay ? "display = ?1 AND " : "") + "at_ms >= ?2 AND at_ms < ?3 ORDER BY at_ms, id";
}

inline const std::string kOpenSets =
    "SELECT " + kSetColumns + " FROM price_sets WHERE " + kOpenState + " ORDER BY id";
inline const std::string kSet = "SELECT " + kSetColumns + " FROM price_sets WHERE id = ?1";
inline const std::string kSetWithVersion =
    "SELECT " + kSetColumns +
    " FROM price_sets WHERE display = ?1 AND origin = ?2 AND version = ?3 ORDER BY id DESC "
    "LIMIT 1";
// By the order they were written: after a clock set back, the last exchange is
// still the last one made.
inline const std::string kLastApplied =
    "SELECT " + kSetColumns +
    ", ack_ms FROM (SELECT set_id AS ack_set, at_ms AS ack_ms FROM exchanges WHERE display = ?1 "
    "AND " +
    kAcknowledged + " ORDER BY id DESC LIMIT 1) JOIN price_sets ON price_sets.id = ack_set";
// A display's acknowledged sets, from the exchange before ?2 back, ?3 of them
// (in no order: the caller puts them newest first): what the sign showed,
// and since when.
inline const std::string kAppliedHistory =
    "SELECT ack_id, ack_ms, " + kSetColumns +
    " FROM (SELECT id AS ack_id, at_ms AS ack_ms, set_id AS ack_set FROM exchanges WHERE display "
    "= ?1 AND " +
    kAcknowledged +
    " AND id < ?2 ORDER BY id DESC LIMIT ?3) JOIN price_sets ON price_sets.id = ack_set";
inline const std::string kAppliedBefore =
    "SELECT ack_ms, " + kSetColumns +
    " FROM (SELECT at_ms AS ack_ms, set_id AS ack_set FROM exchanges WHERE display = ?1 AND "
    "at_ms < ?2 AND " +
    kAcknowledged + " ORDER BY at_ms DESC LIMIT 1) JOIN price_sets ON price_sets.id = ack_set";
inline const std::string kExchangesBetween =
    "SELECT " + kExchangeColumns +
    " FROM exchanges WHERE display = ?1 AND at_ms >= ?2 AND at_ms < ?3 ORDER BY at_ms, id";
// One display after the other, by the index, without reading every row.
inline const std::string kDisplayIds =
    "WITH RECURSIVE d(display) AS (SELECT (SELECT min(display) FROM exchanges WHERE display > "
    "'') UNION ALL SELECT (SELECT min(display) FROM exchanges WHERE display > d.display) FROM d "
    "WHERE d.display IS NOT NULL) SELECT display FROM d WHERE display IS NOT NULL";
inline const std::string kLastExchange =
    "SELECT " + kExchangeColumns +
    " FROM exchanges WHERE display = ?1 AND source = 'agent' ORDER BY id DESC LIMIT 1";

// The exchanges of `query`, with parameters ?1 display, ?2 since, ?3 set, ?4
// limit, each present only when its filter is given.
std::string ExchangesSql(const ExchangeQuery& query);

// Each display's last acknowledged exchange and its set, found by skipping
// from one display to the next in the index rather than reading every row:
// what retention keeps, for they say what each display shows.
inline const std::string kShownExchanges =
    "WITH RECURSIVE d(display) AS ("
    " SELECT (SELECT min(display) FROM exchanges WHERE " +
    kAcknowledged +
    ")"
    " UNION ALL"
    " SELECT (SELECT min(display) FROM exchanges WHERE " +
    kAcknowledged +
    " AND display > d.display) FROM d WHERE d.display IS NOT NULL)"
    " SELECT e.id, e.set_id FROM d JOIN exchanges AS e ON e.id = (SELECT id FROM exchanges"
    " WHERE display = d.display AND " +
    kAcknowledged + " ORDER BY id DESC LIMIT 1)";
// With each row's place and hash, for retention's checkpoint.
inline const std::string kOldExchanges =
    "SELECT id, chain_seq, chain_hash, at_ms FROM exchanges WHERE at_ms < ?1 ORDER BY at_ms "
    "LIMIT ?2";
inline const std::string kOldSets =
    "SELECT id, chain_seq, chain_hash, created_ms FROM price_sets WHERE updated_ms < ?1 AND NOT (" +
    kOpenState + ") ORDER BY updated_ms LIMIT ?2";
inline const std::string kSetEventPlaces =
    "SELECT chain_seq, chain_hash, at_ms FROM set_events WHERE set_id = ?1";
inline const std::string kSetHasExchanges = "SELECT 1 FROM exchanges WHERE set_id = ?1 LIMIT 1";

}  // namespace totem::journal::queries
