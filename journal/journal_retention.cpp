// Retention: what is older than the journal keeps leaves it, a small batch
// per transaction, so that the changes queued meanwhile wait little. Each
// batch leaves a signed checkpoint at the chain's head: the places it
// removed, in runs, with the hash of the last row of each, so that the rows
// after them still verify; how many rows and which span of time.
#include "journal_chain_sql.h"
#include "journal_sql.h"
#include "journal_writer.h"
#include "platform/utc_time.h"

namespace totem::journal::sql {

namespace {

// At most this many rows of each table per transaction.
constexpr int kPruneBatch = 500;

using Removed = std::vector<std::pair<std::int64_t, chain::Hash>>;

// A row retention may remove: its id, its place and hash, its time.
struct Old {
    std::int64_t id = 0;
    std::optional<std::pair<std::int64_t, chain::Hash>> place;  // none: outside the chain
    Instant at{};
};

// Rows of `s` as (id, place, hash, time) from column `first` on.
std::vector<Old> ReadOld(sqlite3_stmt* s, int first) {
    std::vector<Old> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        Old o;
        o.id = first == 0 ? 0 : sqlite3_column_int64(s, 0);
        if (sqlite3_column_type(s, first) != SQLITE_NULL) {
            const void* p = sqlite3_column_blob(s, first + 1);
            const auto hash = chain::HashFromBytes(
                std::string_view(static_cast<const char*>(p ? p : ""),
                                 static_cast<std::size_t>(sqlite3_column_bytes(s, first + 1))));
            o.place.emplace(sqlite3_column_int64(s, first), hash.value_or(chain::Hash{}));
        }
        o.at = FromUnixMs(sqlite3_column_int64(s, first + 2));
        out.push_back(o);
    }
    return out;
}

}  // namespace

Result<Writer::Pruned> Writer::Prune() {
    Pruned p;
    if (options_.keepDays <= 0) return p;
    const Instant cut = platform::SystemNow() - std::chrono::days(options_.keepDays);
    if (Use(st_->begin.get()).Step() != SQLITE_DONE) return tl::unexpected(Failed(SQLITE_BUSY));
    auto fail = [this](int rc) -> Result<Pruned> {
        const Error e = Failed(rc);
        if (!sqlite3_get_autocommit(db_)) Use(st_->rollback.get()).Step();
        return tl::unexpected(e);
    };
    auto head = ReadHead(db_, st_->head.get());
    if (!head) return fail(SQLITE_ERROR);
    head_ = *head;
    // What each display shows stays, whatever its age.
    std::set<std::int64_t> keptExchanges, keptSets;
    {
        Use s(st_->shown.get());
        while (s.Step() == SQLITE_ROW) {
            keptExchanges.insert(s.ColInt(0));
            keptSets.insert(s.ColInt(1));
        }
    }
    Removed removed;
    std::optional<Instant> first, last;
    auto gone = [&](const Old& o) {
        if (o.place) removed.push_back(*o.place);
        first = first ? std::min(*first, o.at) : o.at;
        last = last ? std::max(*last, o.at) : o.at;
    };
    std::vector<Old> old;
    {
        Use q(st_->oldExchanges.get());
        q.Time(1, cut).Int(2, kPruneBatch);
        old = ReadOld(st_->oldExchanges.get(), 1);
    }
    p.more = old.size() == kPruneBatch;
    for (const Old& o : old) {
        if (keptExchanges.count(o.id)) continue;
        Use d(st_->deleteExchange.get());
        d.Int(1, o.id);
        if (d.Step() != SQLITE_DONE) return fail(SQLITE_ERROR);
        gone(o);
        ++p.removed;
    }
    {
        Use q(st_->oldSets.get());
        q.Time(1, cut).Int(2, kPruneBatch);
        old = ReadOld(st_->oldSets.get(), 1);
    }
    p.more = p.more || old.size() == kPruneBatch;
    for (const Old& o : old) {
        if (keptSets.count(o.id)) continue;
        {
            // Its exchanges are younger than the cut (a clock set back):
            // the set stays with them.
            Use has(st_->setHasExchanges.get());
            has.Int(1, o.id);
            if (has.Step() == SQLITE_ROW) continue;
        }
        std::vector<Old> events;
        {
            Use q(st_->setRows.get());
            q.Int(1, o.id);
            events = ReadOld(st_->setRows.get(), 0);
        }
        Use deleteEvents(st_->deleteEvents.get());
        deleteEvents.Int(1, o.id);
        Use deleteSet(st_->deleteSet.get());
        deleteSet.Int(1, o.id);
        if (deleteEvents.Step() != SQLITE_DONE || deleteSet.Step() != SQLITE_DONE)
            return fail(SQLITE_ERROR);
        gone(o);
        for (const Old& e : events) gone(e);
        ++p.removed;
    }
    if (!removed.empty()) {
        if (auto r = Checkpoint(removed, *first, *last); !r) return fail(SQLITE_ERROR);
    }
    {
        // A point a day per product: a year of them is small enough to go at once.
        Use d(st_->deleteOldMarket.get());
        d.Time(1, cut);
        if (d.Step() != SQLITE_DONE) return fail(SQLITE_ERROR);
    }
    if (Use(st_->commit.get()).Step() != SQLITE_DONE) return fail(SQLITE_ERROR);
    // Nothing removed in a full batch: what is left is kept on purpose.
    if (p.removed == 0) p.more = false;
    return p;
}

Result<void> Writer::Checkpoint(const Removed& removed, Instant first, Instant last) {
    const auto id = NextId(st_->nextCheckpoint);
    if (!id) return tl::unexpected(id.error());
    using chain::Value;
    const auto& pub = key_.Public();
    std::vector<Value> columns{
        Value::Of(*id),
        Value::Of(ToUnixMs(platform::SystemNow())),
        Value::Of(static_cast<std::int64_t>(removed.size())),
        Value::Of(ToUnixMs(first)),
        Value::Of(ToUnixMs(last)),
        Value::OfBlob(chain::EncodeRuns(chain::RunsOf(removed))),
        Value::OfBlob(std::string(reinterpret_cast<const char*>(pub.data()), pub.size())),
        Value{},  // the signature, over everything else
    };
    const std::int64_t place = head_.place + 1;
    columns.back() = Value::OfBlob(key_.Sign(chain::CheckpointMessage(place, columns)));
    return Append(st_->insertCheckpoint, chain::Checkpoints(), columns);
}

}  // namespace totem::journal::sql
