// Retention: what is older than the journal keeps leaves it, a small batch
// per transaction, so that the changes queued meanwhile wait little.
#include "journal_sql.h"
#include "journal_writer.h"
#include "utc_time.h"

namespace totem::agent::journal_sql {

namespace {

// At most this many rows of each table per transaction.
constexpr int kPruneBatch = 500;

}  // namespace

JournalResult<Writer::Pruned> Writer::Prune() {
    Pruned p;
    if (options_.keepDays <= 0) return p;
    const Instant cut = SystemNow() - std::chrono::days(options_.keepDays);
    if (Use(st_->begin.get()).Step() != SQLITE_DONE) return tl::unexpected(Error(SQLITE_BUSY));
    auto fail = [this](int rc) -> JournalResult<Pruned> {
        const JournalError e = Error(rc);
        if (!sqlite3_get_autocommit(db_)) Use(st_->rollback.get()).Step();
        return tl::unexpected(e);
    };
    // What each display shows stays, whatever its age.
    std::set<std::int64_t> keptExchanges, keptSets;
    {
        Use s(st_->shown.get());
        while (s.Step() == SQLITE_ROW) {
            keptExchanges.insert(s.ColInt(0));
            keptSets.insert(s.ColInt(1));
        }
    }
    // A hash chain over the rows will keep its checkpoint here: the hash of
    // the last row this batch removes, so that the chain still verifies from
    // the cut.
    std::vector<std::int64_t> ids;
    {
        Use old(st_->oldExchanges.get());
        old.Time(1, cut).Int(2, kPruneBatch);
        while (old.Step() == SQLITE_ROW) ids.push_back(old.ColInt(0));
    }
    p.more = ids.size() == kPruneBatch;
    for (const std::int64_t id : ids) {
        if (keptExchanges.count(id)) continue;
        Use d(st_->deleteExchange.get());
        d.Int(1, id);
        if (d.Step() != SQLITE_DONE) return fail(SQLITE_ERROR);
        ++p.removed;
    }
    ids.clear();
    {
        Use old(st_->oldSets.get());
        old.Time(1, cut).Int(2, kPruneBatch);
        while (old.Step() == SQLITE_ROW) ids.push_back(old.ColInt(0));
    }
    p.more = p.more || ids.size() == kPruneBatch;
    for (const std::int64_t id : ids) {
        if (keptSets.count(id)) continue;
        {
            // Its exchanges are younger than the cut (a clock set back):
            // the set stays with them.
            Use has(st_->setHasExchanges.get());
            has.Int(1, id);
            if (has.Step() == SQLITE_ROW) continue;
        }
        Use events(st_->deleteEvents.get());
        events.Int(1, id);
        Use set(st_->deleteSet.get());
        set.Int(1, id);
        if (events.Step() != SQLITE_DONE || set.Step() != SQLITE_DONE) return fail(SQLITE_ERROR);
        ++p.removed;
    }
    if (Use(st_->commit.get()).Step() != SQLITE_DONE) return fail(SQLITE_ERROR);
    // Nothing removed in a full batch: what is left is kept on purpose.
    if (p.removed == 0) p.more = false;
    return p;
}

}  // namespace totem::agent::journal_sql
