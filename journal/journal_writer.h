#pragma once
// The journal's one writer: a thread that owns the write connection. Callers
// hand it a change and wait for their own result; the changes queued while it
// commits go together into the next transaction, so a hundred displays
// cost one commit, not a hundred. A change the disk cannot take now is, when
// its caller asks, kept and written first at the next commit that succeeds,
// which the writer tries again on its own every few seconds. Also removes
// what retention no longer keeps, a small batch at a time, when nothing waits.
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "journal.h"
#include "journal_chain_sql.h"
#include "journal_key.h"
#include "listeners.h"

namespace totem::journal::sql {

struct NewSet {
    PriceSet set;
    std::string note;
};
struct SetChange {
    PriceSet set;
    std::string note;
};
struct NewExchange {
    ExchangeRecord exchange;
    std::optional<PriceSet> set;
};
struct NewCheck {
    DeclarationCheckRecord check;
};
struct NewMarket {
    std::vector<MarketPoint> points;
};
struct PruneStep {};
using Change = std::variant<NewSet, SetChange, NewExchange, NewCheck, NewMarket, PruneStep>;

class Writer {
public:
    // Takes `db`, open and on the current schema, and closes it when done.
    // `key` keys every link and signs retention's checkpoints.
    static Result<std::unique_ptr<Writer>> Start(sqlite::Connection db,
                                                 const JournalOptions& options,
                                                 chain::SigningKey key);
    // Writes what is queued, tries once more what is kept, and closes.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The new row's id for a set or an exchange; for a prune step, the rows
    // it removed.
    Result<std::int64_t> Write(Change change, Journal::Keep keep);
    // The latest state of a set that is kept, not yet written.
    std::optional<PriceSet> Kept(std::int64_t setId) const;
    JournalHealth Health() const;
    int OnHealthChange(std::function<void(const JournalHealth&)> listener);
    void ForgetHealthListener(int id);

private:
    struct Job {
        Change change;
        Journal::Keep keep;
        bool done = false;
        Result<std::int64_t> result{0};
    };
    struct Statements {
        Statement begin, commit, rollback, savepoint, release, rollbackTo;
        Statement insertSet, updateSet, insertEvent, insertExchange, insertCheck, insertCheckpoint;
        Statement nextSet, nextEvent, nextExchange, nextCheck, nextCheckpoint, head;
        Statement probeInsert, probeDelete;
        Statement shown, oldExchanges, oldSets, setHasExchanges, setRows;
        Statement deleteExchange, deleteEvents, deleteSet;
        Statement putMarket, deleteOldMarket;
    };
    struct Pruned {
        std::int64_t removed = 0;
        bool more = false;
    };

    Writer(sqlite::Connection db, const JournalOptions& options, chain::SigningKey key);
    void Run();
    bool WantsRetry() const;
    void Commit(const std::vector<Job*>& jobs);
    Result<void> Attempt(const std::vector<Job*>& jobs, const std::vector<Change>& kept);
    Result<std::int64_t> ApplyInSavepoint(const Change& change);
    Result<std::int64_t> Apply(const Change& change);
    Result<std::int64_t> Event(const PriceSet& set, const std::string& note);
    Result<std::int64_t> Update(const PriceSet& set);
    // The id the next row of a table takes.
    Result<std::int64_t> NextId(Statement& next);
    // Appends a row to the chain at the head, and moves the head to it.
    Result<void> Append(Statement& insert, const chain::ChainTable& table,
                        const std::vector<chain::Value>& columns,
                        const std::vector<chain::Value>& extra = {});
    // The checkpoint of what one batch of retention removed (journal_retention.cpp).
    Result<void> Checkpoint(const std::vector<std::pair<std::int64_t, chain::Hash>>& removed,
                            Instant first, Instant last);
    // One batch of retention (journal_retention.cpp).
    Result<Pruned> Prune();
    Error Failed(int rc) const;
    void Keep(const Change& change);
    void SetHealth(const std::optional<Error>& failure);

    sqlite::Connection conn_;  // closed after the statements of st_
    sqlite3* const db_;
    const JournalOptions options_;
    const chain::SigningKey key_;
    chain::Linker linker_;  // on the writer's thread only
    std::unique_ptr<Statements> st_;
    // The chain's head within the transaction under way: read at its start,
    // since totem-send may have written between two, moved by each row.
    Head head_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    std::vector<Change> kept_;
    std::map<std::int64_t, PriceSet> keptSets_;
    JournalHealth health_;
    // Called under their own lock, so that Forget waits for the last call.
    Listeners<const JournalHealth&> listeners_;
    SteadyTime nextTry_{};
    SteadyTime nextPrune_{};
    std::thread thread_;
};

}  // namespace totem::journal::sql
