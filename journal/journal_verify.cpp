// The check of the journal's hash chain: the rows of every chained table
// walked together in the order of their places, each against the one
// before, the gaps retention left matched against its signed checkpoints.
#include <algorithm>
#include <map>
#include <memory>

#include "journal_chain_sql.h"
#include "journal_key.h"
#include "journal_queries.h"
#include "journal_sql.h"
#include "platform/utc_time.h"

namespace totem::journal::sql {

namespace {

using chain::ChainTable;
using chain::Hash;
using chain::Value;

Result<void> PrepareOn(sqlite3* db, const std::string& sql, Statement& out) {
    if (auto r = out.Prepare(db, sql, 0); !r) return tl::unexpected(ErrorOf(r.error()));
    return {};
}

// "échange 12 (place 40)".
std::string Name(const ChainTable& t, std::int64_t id, std::int64_t place) {
    std::string out = std::string(t.label) + " " + std::to_string(id);
    if (place > 0) out += " (place " + std::to_string(place) + ")";
    return out;
}

ChainBreak Break(const ChainTable& t, std::int64_t id, std::int64_t place, const std::string& why) {
    return {place, t.name, id, Name(t, id, place) + " : " + why};
}

// One table's rows in the order of their places, each row's bytes put
// together in a buffer kept from one row to the next.
struct Cursor {
    const ChainTable* table = nullptr;
    Statement stmt;
    bool live = false;
    std::int64_t place = 0;
    std::int64_t id = 0;
    std::string hash;
    std::string bytes;

    // Steps to the table's next row by place. VerifyChainOn calls it once to load the first row,
    // then again after each row it accepts; when the statement is done, live goes false and the
    // cursor drops out of the merge.
    Result<void> Next(sqlite3* db) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) {
            live = false;
            return {};
        }
        if (rc != SQLITE_ROW) return tl::unexpected(ErrorOf(db, rc));
        live = true;
        place = sqlite3_column_int64(stmt.get(), 0);
        const void* h = sqlite3_column_blob(stmt.get(), 1);
        // A NULL hash becomes an empty string, which cannot equal a computed hash, so wherever
        // hashes are compared such a row is a break and not an error.
        hash.assign(h ? static_cast<const char*>(h) : "",
                    static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 1)));
        id = sqlite3_column_int64(stmt.get(), 2);
        // Column 2 is both the id and the first chained column, so the row's values are taken from
        // there on.
        chain::RowWriter row(bytes, *table, place);
        PutColumns(stmt.get(), 2, static_cast<int>(table->columns.size()), row);
        return {};
    }
    std::int64_t Id() const { return id; }
};

// Where the keyed chain starts: the place of its one starting row, and a
// break when that row is missing, doubled, or names another key.
struct KeyedStart {
    std::int64_t place = 0;
    std::optional<ChainBreak> broken;
};

// Takes the lowest place in the table as the start and keeps the first fault it finds. A fault
// travels inside the result and an SQLite failure as the error, so the caller can still walk the
// rows after a fault.
Result<KeyedStart> ReadKeyedStart(sqlite3* db, const chain::SigningKey* key) {
    const ChainTable& t = chain::KeyedStart();
    Statement q;
    if (auto r = PrepareOn(db, WalkSql(t), q); !r) return tl::unexpected(r.error());
    sqlite3_bind_int64(q.get(), 1, 0);
    KeyedStart out;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const std::int64_t place = sqlite3_column_int64(q.get(), 0);
        const auto v = ReadValues(q.get(), 2, static_cast<int>(t.columns.size()));
        if (out.place != 0) {
            if (!out.broken)
                out.broken =
                    Break(t, v[0].integer, place, "la chaîne à clé commence déjà plus tôt");
            continue;
        }
        out.place = place;
        // Without a key there is nothing to compare with, and the start is accepted on its place
        // alone.
        if (key != nullptr && v[2].bytes != chain::AsBytes(key->Public())) {
            out.broken = Break(t, v[0].integer, place,
                               "la chaîne est liée par une autre clé que celle donnée (clé "
                               "publique " +
                                   chain::Hex(std::span<const std::uint8_t>(
                                       reinterpret_cast<const std::uint8_t*>(v[2].bytes.data()),
                                       v[2].bytes.size())) +
                                   ")");
        }
    }
    if (rc != SQLITE_DONE) return tl::unexpected(ErrorOf(db, rc));
    if (out.place == 0) {
        // Every row is taken as keyed then: whatever plain links it has
        // were made by someone else.
        out.place = 1;
        out.broken = ChainBreak{1, t.name, 0,
                                "le début de la chaîne à clé a disparu : le journal a été réécrit"};
    }
    return out;
}

struct Run {
    chain::RemovedRun run;
    std::int64_t checkpointPlace = 0;
};

// The checkpoints: their runs when they are signed, a break when one is not.
struct Checkpoints {
    // Looked up by the exact place the walk expects next, hence the first place as the map's key.
    std::map<std::int64_t, Run> runs;  // by first place
    // The runs of checkpoints that are not signed as they stand: never a
    // reason for a gap, only a word in the break it makes.
    std::map<std::int64_t, Run> refused;
    std::optional<ChainBreak> broken;
};

// Sorts the checkpoints' runs into those that may explain a gap and those that may not, and adds
// the removed rows and the signing keys to the report. A faulty checkpoint does not stop the
// reading, since the walk still needs the later ones.
Result<Checkpoints> ReadCheckpoints(sqlite3* db, ChainReport& report) {
    const ChainTable& t = chain::Checkpoints();
    Statement q;
    if (auto r = PrepareOn(db, WalkSql(t), q); !r) return tl::unexpected(r.error());
    sqlite3_bind_int64(q.get(), 1, 0);
    Checkpoints out;
    auto note = [&out](ChainBreak b) {
        if (!out.broken || b.place < out.broken->place) out.broken = std::move(b);
    };
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const std::int64_t place = sqlite3_column_int64(q.get(), 0);
        const auto v = ReadValues(q.get(), 2, static_cast<int>(t.columns.size()));
        const std::int64_t id = v[0].integer;
        ++report.checkpoints;
        // id, made_ms, removed, first_ms, last_ms, runs, public_key, signature
        const auto runs = chain::DecodeRuns(v[5].bytes);
        // The order of the tests matters: the signature is checked only once the three values are
        // known to be blobs and the runs have been decoded. It is checked with the public key held
        // in the same row, and report.keys then tells which keys were met.
        if (v[5].kind != Value::Blob || v[6].kind != Value::Blob || v[7].kind != Value::Blob ||
            !runs ||
            !chain::VerifySignature(v[6].bytes, v[7].bytes, chain::CheckpointMessage(place, v))) {
            note(Break(t, id, place, "sa signature ne correspond pas à son contenu"));
            for (const auto& r : runs.value_or(std::vector<chain::RemovedRun>{}))
                out.refused[r.first] = Run{r, place};
            continue;
        }
        // Both ends of a run count: 12 to 15 is 15 - 12 + 1 = 4 rows, and with a second run of 20
        // to 20 the checkpoint has to say 5.
        std::int64_t count = 0;
        for (const auto& r : *runs) count += r.last - r.first + 1;
        if (count != v[2].integer) {
            note(Break(t, id, place, "le nombre de lignes retirées ne correspond pas"));
            for (const auto& r : *runs) out.refused[r.first] = Run{r, place};
            continue;
        }
        report.removed += count;
        const std::string key = chain::Hex(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(v[6].bytes.data()), v[6].bytes.size()));
        if (std::find(report.keys.begin(), report.keys.end(), key) == report.keys.end())
            report.keys.push_back(key);
        for (const auto& r : *runs) out.runs[r.first] = Run{r, place};
    }
    if (rc != SQLITE_DONE) return tl::unexpected(ErrorOf(db, rc));
    return out;
}

// The last row before `place`: where a walk from `place` starts.
Result<std::optional<std::pair<std::int64_t, std::string>>> RowBefore(
    sqlite3* db, std::int64_t place, std::span<const ChainTable* const> tables) {
    // The tables share one sequence of places, so the last row before a place may be in any of
    // them. Each gives its own highest and the greatest wins: for place 50, with 41 in one table
    // and 44 in another, the answer is 44 and its hash.
    std::optional<std::pair<std::int64_t, std::string>> best;
    for (const ChainTable* t : tables) {
        Statement q;
        if (auto r = PrepareOn(db,
                               std::string("SELECT chain_seq, chain_hash FROM ") + t->name +
                                   " WHERE chain_seq < ?1 ORDER BY chain_seq DESC LIMIT 1",
                               q);
            !r) {
            return tl::unexpected(r.error());
        }
        sqlite3_bind_int64(q.get(), 1, place);
        if (sqlite3_step(q.get()) == SQLITE_ROW &&
            (!best || sqlite3_column_int64(q.get(), 0) > best->first))
            best.emplace(sqlite3_column_int64(q.get(), 0), sqlite::Blob(q.get(), 1));
    }
    return best;
}

// Rows written by someone else than the journal: they have no place.
Result<std::optional<ChainBreak>> Unchained(sqlite3* db,
                                            std::span<const ChainTable* const> tables) {
    // Stops at the first such row it meets. Its break has place 0, which would come before the
    // others, so VerifyChainOn asks for it only when there is no other break to report.
    for (const ChainTable* t : tables) {
        Statement q;
        if (auto r = PrepareOn(
                db, std::string("SELECT id FROM ") + t->name + " WHERE chain_seq IS NULL LIMIT 1",
                q);
            !r) {
            return tl::unexpected(r.error());
        }
        if (sqlite3_step(q.get()) == SQLITE_ROW) {
            return Break(*t, sqlite3_column_int64(q.get(), 0), 0,
                         "hors de la chaîne : il n'a pas été écrit par totem");
        }
    }
    return std::optional<ChainBreak>();
}

// A set's state is not chained (it changes), but each change is: its state
// and time must be those of its last change.
Result<std::optional<ChainBreak>> SetStates(sqlite3* db, std::int64_t fromPlace, bool allSets) {
    // Relies on the writer giving a set's row and its newest event the same state and time. The
    // event with the greatest id counts as the last, and of several sets that differ the one with
    // the lowest place is reported.
    Statement q;
    // For the tail, the sets written since `fromPlace` and those still open
    // (their changes are recent), each found by its index.
    const std::string which =
        allSets ? "SELECT id FROM price_sets"
                : "SELECT id FROM price_sets WHERE chain_seq >= ?1 UNION SELECT id FROM "
                  "price_sets WHERE " +
                      queries::kOpenState;
    // IS NOT treats NULL as a value, where <> would give NULL and let a missing state or time
    // through. The left join keeps a set that has no event at all, which e.id IS NULL then
    // catches.
    if (auto r = PrepareOn(db,
                           "SELECT p.id, p.chain_seq, p.state, e.state FROM (" + which +
                               ") AS c JOIN price_sets AS p ON p.id = c.id LEFT JOIN set_events "
                               "AS e ON e.id = (SELECT max(id) FROM set_events WHERE set_id = "
                               "p.id) WHERE e.id IS NULL OR e.state IS NOT p.state OR e.at_ms "
                               "IS NOT p.updated_ms ORDER BY p.chain_seq LIMIT 1",
                           q);
        !r) {
        return tl::unexpected(r.error());
    }
    if (!allSets) sqlite3_bind_int64(q.get(), 1, fromPlace);
    if (sqlite3_step(q.get()) != SQLITE_ROW) return std::optional<ChainBreak>();
    const auto text = [&q](int i) {
        const auto* p = sqlite3_column_text(q.get(), i);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string("aucun");
    };
    return Break(
        chain::PriceSets(), sqlite3_column_int64(q.get(), 0), sqlite3_column_int64(q.get(), 1),
        "son état (" + text(2) + ") n'est pas celui de son dernier changement (" + text(3) + ")");
}

}  // namespace

// Merges the tables by place and asks three things of a row: that its place is not taken, that the
// places skipped before it are covered by signed runs, and that its hash follows from the one
// before. A row's break goes into the report and ends the walk; only failures to read are returned
// as errors. Without a key, places and gaps in the keyed part are still checked, but not hashes.
Result<ChainReport> VerifyChainOn(sqlite3* db, std::int64_t fromPlace, bool allSets,
                                  const chain::SigningKey* key) {
    ChainReport report;
    const auto version = UserVersion(db);
    if (!version) return tl::unexpected(version.error());
    // A journal that is not chained yet is a finding, not an error, and it is told before any
    // query needs the chain's columns.
    if (*version < 2) {
        report.broken =
            ChainBreak{0, "", 0,
                       "ce journal n'est pas encore chaîné (schéma " + std::to_string(*version) +
                           ") : totem-agent le chaîne la première fois qu'il l'ouvre"};
        return report;
    }
    const auto tables = TablesOf(*version);
    auto checkpoints = ReadCheckpoints(db, report);
    if (!checkpoints) return tl::unexpected(checkpoints.error());
    std::vector<ChainBreak> found;
    if (checkpoints->broken) found.push_back(*checkpoints->broken);
    if (*version >= kKeyedSchema) {
        auto start = ReadKeyedStart(db, key);
        if (!start) return tl::unexpected(start.error());
        report.keyedFrom = start->place;
        if (start->broken) found.push_back(*start->broken);
    } else {
        report.unchecked = "ce journal n'a pas encore de chaîne à clé (schéma " +
                           std::to_string(*version) +
                           ") : qui peut modifier le fichier peut recalculer toute sa chaîne ; "
                           "totem-agent la commence la première fois qu'il l'ouvre";
    }
    chain::Linker linker = key ? chain::Linker(key->ChainKey()) : chain::Linker();
    std::int64_t keyedRows = 0;  // the keyed rows not checked, for want of the key

    std::int64_t expected = 1;
    std::string previous(chain::AsBytes(chain::kGenesis));
    // The tail starts from the last row before fromPlace, whose stored hash is taken as it is.
    // With fromPlace = 50 and that row at 44, the walk expects 45, so a gap from 45 to 49 is
    // checked too. When there is no such row, it starts at place 1 from the genesis hash.
    if (fromPlace > 1) {
        auto before = RowBefore(db, fromPlace, tables);
        if (!before) return tl::unexpected(before.error());
        if (*before) {
            expected = (*before)->first + 1;
            previous = (*before)->second;
        }
    }
    std::vector<std::unique_ptr<Cursor>> cursors;
    for (const ChainTable* t : tables) {
        auto c = std::make_unique<Cursor>();
        c->table = t;
        if (auto r = PrepareOn(db, WalkSql(*t), c->stmt); !r) return tl::unexpected(r.error());
        sqlite3_bind_int64(c->stmt.get(), 1, expected);
        if (auto r = c->Next(db); !r) return tl::unexpected(r.error());
        cursors.push_back(std::move(c));
    }
    report.headPlace = expected - 1;
    std::string head = previous;  // the last row that follows: hex once, at the end
    for (;;) {
        Cursor* row = nullptr;
        // The lowest place among the live cursors goes next. On a tie the earlier table wins, and
        // the other row then fails the test below: with two rows at 12, the first moves expected
        // to 13, and 12 < 13.
        for (auto& c : cursors) {
            if (c->live && (row == nullptr || c->place < row->place)) row = c.get();
        }
        if (row == nullptr) break;
        const ChainTable& t = *row->table;
        std::optional<ChainBreak> broken;
        if (row->place < expected) {
            broken = Break(t, row->Id(), row->place,
                           "une autre ligne a déjà la place " + std::to_string(row->place));
        }
        // A gap: retention's runs must fill it exactly.
        for (std::int64_t at = expected; !broken && at < row->place;) {
            const auto run = checkpoints->runs.find(at);
            if (run == checkpoints->runs.end()) {
                const auto refused = checkpoints->refused.find(at);
                broken =
                    Break(t, row->Id(), row->place,
                          "les lignes des places " + std::to_string(at) + " à " +
                              std::to_string(row->place - 1) + " manquent, et " +
                              (refused == checkpoints->refused.end()
                                   ? std::string("aucun point de contrôle ne dit qu'elles ont été "
                                                 "retirées")
                                   : "le point de contrôle de la place " +
                                         std::to_string(refused->second.checkpointPlace) +
                                         " qui les dit retirées n'a pas une signature juste"));
            } else if (run->second.run.last >= row->place) {
                // A run that reaches this row's place claims the removal of a row that is still
                // there.
                broken = Break(t, row->Id(), row->place,
                               "le point de contrôle de la place " +
                                   std::to_string(run->second.checkpointPlace) +
                                   " dit cette ligne retirée");
            } else {
                // The first row after a run was linked to the last one removed, so the
                // checkpoint's copy of that hash becomes the hash before.
                previous = std::string(chain::AsBytes(run->second.run.lastHash));
                at = run->second.run.last + 1;
            }
        }
        const bool keyed = report.keyedFrom > 0 && row->place >= report.keyedFrom;
        // Without the key the hash cannot be computed, so the row is only counted. Its stored hash
        // is still carried on as the one before the next row.
        if (!broken && keyed && !linker.Keyed()) {
            ++keyedRows;
        } else if (!broken) {
            const Hash before = chain::HashFromBytes(previous).value_or(Hash{});
            const Hash h =
                keyed ? linker.WithKey(before, row->bytes) : linker.Plain(before, row->bytes);
            if (row->hash != chain::AsBytes(h)) {
                broken = Break(t, row->Id(), row->place,
                               "ne suit pas la ligne d'avant : son contenu, sa place ou une "
                               "ligne d'avant a changé");
            }
        }
        if (broken) {
            found.push_back(*broken);
            break;
        }
        if (!keyed || linker.Keyed()) ++report.rows;
        previous = row->hash;
        expected = row->place + 1;
        // The head moves only with an accepted row, whereas previous may already have been changed
        // by a run that led to a break. The reported place and hash so belong to the same row.
        report.headPlace = row->place;
        head = previous;
        if (auto r = row->Next(db); !r) return tl::unexpected(r.error());
    }
    report.headHash = chain::Hex(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));

    // Done even when the walk broke, as a set with the wrong state may lie at an earlier place
    // than that break.
    auto states = SetStates(db, fromPlace, allSets);
    if (!states) return tl::unexpected(states.error());
    if (*states) found.push_back(**states);
    // The first row that does not follow; a row with no place at all last.
    for (const ChainBreak& b : found) {
        // On equal places the break found first stays, so a checkpoint's own fault goes before the
        // walk's.
        if (!report.broken || b.place < report.broken->place) report.broken = b;
    }
    if (keyedRows > 0) {
        report.unchecked = "la partie à clé de la chaîne (" + std::to_string(keyedRows) +
                           " lignes, à partir de la place " + std::to_string(report.keyedFrom) +
                           ") n'est pas vérifiée : il faut la clé du journal";
    }
    if (!report.broken) {
        auto outside = Unchained(db, tables);
        if (!outside) return tl::unexpected(outside.error());
        report.broken = *outside;
    }
    return report;
}

}  // namespace totem::journal::sql
