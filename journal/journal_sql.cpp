/*
 * Turns SQLite rows into records, SQLite failures into the journal's own errors, and an exchange
 * filter into query text. The two readers go by column position alone, so a select list and its
 * reader have to change together. ErrorOf sorts a failure into a code, and Passing decides from
 * that code whether the writer gives up its whole batch or lets one change fail.
 */
#include "journal_sql.h"

#include "journal_queries.h"

namespace totem::journal::sql {

PriceSet ReadSet(const Use& q, int first) {
    PriceSet s;
    s.id = q.ColInt(first + 0);
    s.display = q.ColText(first + 1);
    // The later offsets assume six prices: with first = 0 they fill columns 2 to 7, and the time
    // follows at 8.
    for (std::size_t p = 0; p < s.prices.size(); ++p) {
        s.prices[p] = q.ColText(first + 2 + static_cast<int>(p));
    }
    s.at = q.ColMaybeTime(first + 8);
    s.force = q.ColInt(first + 9) != 0;
    // Text that names no known origin does not fail the read but becomes Api; an unknown state
    // below becomes Failed.
    s.origin = wire::ParseOrigin(q.ColText(first + 10)).value_or(Origin::Api);
    s.version = q.ColText(first + 11);
    s.state = wire::ParseSetState(q.ColText(first + 12)).value_or(SetState::Failed);
    s.createdAt = q.ColTime(first + 13);
    s.updatedAt = q.ColTime(first + 14);
    s.attempts = static_cast<int>(q.ColInt(first + 15));
    s.retryAt = q.ColMaybeTime(first + 16);
    return s;
}

ExchangeRecord ReadExchange(const Use& q) {
    ExchangeRecord e;
    e.id = q.ColInt(0);
    e.at = q.ColTime(1);
    e.display = q.ColText(2);
    e.port = q.ColText(3);
    e.payload = q.ColText(4);
    e.result = q.ColText(5);
    e.diagnosis = q.ColText(6);
    e.message = q.ColText(7);
    e.durationMs = q.ColInt(8);
    e.trace = q.ColText(9);
    e.setId = q.ColMaybeInt(10);
    e.source = q.ColText(11);
    return e;
}

Error ErrorOf(const sqlite::Failure& f) {
    Error e;
    const char* what = "erreur SQLite";
    // Extended codes carry the primary one in their low byte: 778, a failed write, is 3 * 256 +
    // 10, and the mask gives 10, SQLITE_IOERR.
    switch (f.code & 0xff) {
        case SQLITE_FULL: e.code = Code::Full, what = "disque plein"; break;
        case SQLITE_READONLY:
        case SQLITE_PERM: e.code = Code::ReadOnly, what = "écriture refusée (lecture seule)"; break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            e.code = Code::Locked, what = "verrouillé par un autre programme";
            break;
        case SQLITE_IOERR: e.code = Code::Io, what = "erreur du disque"; break;
        case SQLITE_CANTOPEN:
            e.code = Code::ReadOnly, what = "fichier ou dossier inaccessible";
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            e.code = Code::Unreadable, what = "fichier abîmé ou qui n'est pas un journal";
            break;
        default: break;
    }
    // The system's text names the precise cause ("disk I/O error"), kept
    // for whoever reads the log.
    e.words = what;
    e.system = f.words;
    return e;
}

bool Passing(const Error& e) {
    return e.code == Code::Full || e.code == Code::ReadOnly || e.code == Code::Locked ||
           e.code == Code::Io;
}

Result<void> Exec(sqlite3* db, const char* sql) {
    if (auto r = sqlite::Exec(db, sql); !r) return tl::unexpected(ErrorOf(r.error()));
    return {};
}

}  // namespace totem::journal::sql

namespace totem::journal::queries {

std::string ExchangesSql(const ExchangeQuery& q) {
    std::string where;
    auto add = [&where](const char* term) {
        where += (where.empty() ? " WHERE " : " AND ") + std::string(term);
    };
    // A set belongs to one display: its index alone is enough.
    if (q.setId) {
        add("set_id = ?3");
    } else if (!q.display.empty()) {
        add("display = ?1");
    }
    if (q.setId && !q.display.empty()) add("display = ?1");
    if (q.since) add("at_ms >= ?2");
    // Parameters are numbered, so a skipped term shifts nothing, and as ?4 is always there SQLite
    // accepts a bind to ?1, ?2 or ?3 even when its term is absent.
    return "SELECT " + kExchangeColumns + " FROM exchanges" + where +
           " ORDER BY at_ms DESC, id DESC LIMIT ?4";
}

}  // namespace totem::journal::queries
