/*
 * Puts changes to the journal through one worker thread, the only one to use the connection once
 * it has started. Write queues a change and blocks; Run takes the whole queue, Commit tries it in
 * one transaction, and Apply turns a change into rows, the chained ones each hashed onto the row
 * before. When a transaction fails, changes marked UntilWritten stay in memory and are tried again
 * ahead of newer ones. mutex_ guards the queue, the kept changes and the health, and is released
 * while SQLite works.
 */
#include "journal_writer.h"

#include "journal_queries.h"
#include "journal_sql.h"
#include "platform/utc_time.h"

namespace totem::journal::sql {

namespace {

using namespace std::chrono_literals;
namespace q = queries;

// The first pass waits for the start-up to be over; later ones come hourly.
constexpr auto kFirstPrune = 1min;
constexpr auto kPruneEvery = 1h;
constexpr auto kPruneNextBatch = 100ms;

}  // namespace

// Members are initialized in the order the class declares them, so conn_ must be declared before
// db_, and key_ before linker_, whose initializers read them.
Writer::Writer(sqlite::Connection db, const JournalOptions& options, chain::SigningKey key)
    : conn_(std::move(db)),
      db_(conn_.get()),
      options_(options),
      key_(std::move(key)),
      linker_(key_.ChainKey()),
      st_(std::make_unique<Statements>()) {}

Result<std::unique_ptr<Writer>> Writer::Start(sqlite::Connection conn,
                                              const JournalOptions& options,
                                              chain::SigningKey key) {
    sqlite3* db = conn.get();
    std::unique_ptr<Writer> w(new Writer(std::move(conn), options, std::move(key)));
    Statements& s = *w->st_;
    const std::pair<Statement*, std::string> sql[] = {
        {&s.begin, "BEGIN IMMEDIATE"},
        {&s.commit, "COMMIT"},
        {&s.rollback, "ROLLBACK"},
        {&s.savepoint, "SAVEPOINT change"},
        {&s.release, "RELEASE change"},
        {&s.rollbackTo, "ROLLBACK TO change"},
        {&s.insertSet,
         InsertSql(chain::PriceSets(), {"state", "updated_ms", "attempts", "retry_ms"})},
        {&s.updateSet,
         "UPDATE price_sets SET state = ?2, updated_ms = ?3, attempts = ?4, retry_ms = ?5 "
         "WHERE id = ?1"},
        {&s.insertEvent, InsertSql(chain::SetEvents())},
        {&s.insertExchange, InsertSql(chain::Exchanges())},
        {&s.insertCheck, InsertSql(chain::DeclarationChecks())},
        {&s.insertCheckpoint, InsertSql(chain::Checkpoints())},
        {&s.nextSet, NextIdSql(chain::PriceSets())},
        {&s.nextEvent, NextIdSql(chain::SetEvents())},
        {&s.nextExchange, NextIdSql(chain::Exchanges())},
        {&s.nextCheck, NextIdSql(chain::DeclarationChecks())},
        {&s.nextCheckpoint, NextIdSql(chain::Checkpoints())},
        {&s.head, HeadSql()},
        // A page's worth of bytes: what a real change would need of the disk.
        {&s.probeInsert, "INSERT INTO journal_probe (pad) VALUES (zeroblob(4096))"},
        {&s.probeDelete, "DELETE FROM journal_probe"},
        {&s.shown, q::kShownExchanges},
        {&s.oldExchanges, q::kOldExchanges},
        {&s.oldSets, q::kOldSets},
        {&s.setHasExchanges, q::kSetHasExchanges},
        {&s.setRows, q::kSetEventPlaces},
        {&s.deleteExchange, "DELETE FROM exchanges WHERE id = ?1"},
        {&s.deleteEvents, "DELETE FROM set_events WHERE set_id = ?1"},
        {&s.deleteSet, "DELETE FROM price_sets WHERE id = ?1"},
        {&s.putMarket,
         "INSERT OR REPLACE INTO market_history (day, product, at_ms, ours, median) "
         "VALUES (?1 / 86400000, ?2, ?1, ?3, ?4)"},
        {&s.deleteOldMarket, "DELETE FROM market_history WHERE at_ms < ?1"},
    };
    // Prepared before the thread exists; from its start on, the statements belong to the worker
    // alone.
    for (const auto& [stmt, text] : sql) {
        if (auto r = stmt->Prepare(db, text); !r) return tl::unexpected(ErrorOf(r.error()));
    }
    w->nextPrune_ = std::chrono::steady_clock::now() + kFirstPrune;
    w->thread_ = std::thread([p = w.get()] { p->Run(); });
    return w;
}

Writer::~Writer() {
    {
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep. The join then waits for the queued changes and a last try of the kept
        // ones; after a failed Start there is no thread to join.
        std::lock_guard l(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

Result<std::int64_t> Writer::Write(Change change, Journal::Keep keep) {
    // The job lives on this stack frame and the queue holds only its address, so the wait must not
    // end before the worker has finished with it. The worker sets done last, under the mutex.
    // Waiting callers share done_, and each looks at its own flag.
    Job job{std::move(change), keep};
    std::unique_lock l(mutex_);
    if (stopping_) {
        return tl::unexpected(Failure(Code::Failed, "journal fermé"));
    }
    queue_.push_back(&job);
    wake_.notify_one();
    done_.wait(l, [&] { return job.done; });
    return job.result;
}

std::optional<PriceSet> Writer::Kept(std::int64_t setId) const {
    std::lock_guard l(mutex_);
    const auto it = keptSets_.find(setId);
    if (it == keptSets_.end()) return std::nullopt;
    return it->second;
}

JournalHealth Writer::Health() const {
    std::lock_guard l(mutex_);
    JournalHealth h = health_;
    h.waiting = kept_.size();
    return h;
}

int Writer::OnHealthChange(std::function<void(const JournalHealth&)> listener) {
    return listeners_.Add(std::move(listener));
}

void Writer::ForgetHealthListener(int id) { listeners_.Remove(id); }

bool Writer::WantsRetry() const { return !health_.writable || !kept_.empty(); }

void Writer::Run() {
    std::unique_lock l(mutex_);
    for (;;) {
        const auto ready = [this] { return stopping_ || !queue_.empty(); };
        SteadyTime until = SteadyTime::max();
        // While a retry is due, it alone sets the wake-up time and pruning is put off. With
        // neither due, the thread sleeps until a job or the stop wakes it.
        if (WantsRetry()) until = nextTry_;
        if (options_.keepDays > 0 && !WantsRetry()) until = std::min(until, nextPrune_);
        if (until == SteadyTime::max()) {
            wake_.wait(l, ready);
        } else {
            wake_.wait_until(l, until, ready);
        }
        std::vector<Job*> jobs(queue_.begin(), queue_.end());
        queue_.clear();
        // A stop with jobs still queued takes two turns: the first handles them, the second finds
        // the queue empty and is the last. Write refuses jobs once stopping_ is set, so the queue
        // cannot fill again.
        const bool last = stopping_ && jobs.empty();
        const bool retry = WantsRetry();
        l.unlock();

        const SteadyTime now = std::chrono::steady_clock::now();
        std::vector<Job*> changes;
        for (Job* j : jobs) {
            // Has to be taken out here: Apply has no case for a PruneStep, and its final std::get
            // would throw.
            if (std::holds_alternative<PruneStep>(j->change)) {
                const auto p = Prune();
                j->result = p ? Result<std::int64_t>(p->removed) : tl::unexpected(p.error());
            } else {
                changes.push_back(j);
            }
        }
        // A new change is tried at once, whatever nextTry_ says, and takes the kept ones along.
        // Without one they wait for nextTry_, except on the last turn, which tries them a final
        // time.
        if (!changes.empty() || (retry && (now >= nextTry_ || last))) {
            Commit(changes);
            nextTry_ = now + options_.retryEvery;
        } else if (jobs.empty() && !last && !retry && options_.keepDays > 0 && now >= nextPrune_) {
            // Changes can get in between batches: when more rows remain the next batch comes 100
            // ms later, otherwise, or after a failure, in an hour.
            const auto p = Prune();
            nextPrune_ = now + (p && p->more ? std::chrono::nanoseconds(kPruneNextBatch)
                                             : std::chrono::nanoseconds(kPruneEvery));
        }

        l.lock();
        for (Job* j : jobs) j->done = true;
        if (!jobs.empty()) done_.notify_all();
        if (last) return;
    }
}

void Writer::Commit(const std::vector<Job*>& jobs) {
    // kept_ is read without the mutex because only this thread changes it; it locks to do so, as
    // Kept and Health read from other threads.
    const auto r = Attempt(jobs, kept_);
    if (r) {
        {
            std::lock_guard l(mutex_);
            kept_.clear();
            keptSets_.clear();
        }
        SetHealth(std::nullopt);
        return;
    }
    if (!sqlite3_get_autocommit(db_)) Use(st_->rollback.get()).Step();
    // The batch was undone as a whole, so each job gets the error, even one whose own change had
    // gone through. Keeping comes before SetHealth so that its count of waiting changes includes
    // them.
    for (Job* j : jobs) {
        Error e = r.error();
        if (j->keep == Journal::Keep::UntilWritten) {
            Keep(j->change);
            e.kept = true;
        }
        j->result = tl::unexpected(std::move(e));
    }
    SetHealth(r.error());
}

Result<void> Writer::Attempt(const std::vector<Job*>& jobs, const std::vector<Change>& kept) {
    // IMMEDIATE takes the write lock now, so no other connection can add a row between the reading
    // of the head and the inserts that build on it.
    if (Use(st_->begin.get()).Step() != SQLITE_DONE) return tl::unexpected(Failed(SQLITE_BUSY));
    auto head = ReadHead(db_, st_->head.get());
    if (!head) return tl::unexpected(head.error());
    // Read again at each attempt, since a rolled-back one may have left head_ at a row that no
    // longer exists.
    head_ = *head;
    for (const Change& c : kept) {
        // A kept change SQLite refuses for good (it never should) is let go:
        // it would hold back every change after it.
        if (auto r = ApplyInSavepoint(c); !r && Passing(r.error()))
            return tl::unexpected(r.error());
    }
    // A passing error, such as a full disk, gives up the batch; any other stays with its own job.
    // If the second of three changes breaks a constraint, the first and third are still committed.
    // The results are provisional until COMMIT succeeds.
    for (Job* j : jobs) {
        auto r = ApplyInSavepoint(j->change);
        if (!r && Passing(r.error())) return tl::unexpected(r.error());
        j->result = r;
    }
    if (jobs.empty() && kept.empty()) {
        // Nothing to write, but the journal could not be written: a probe
        // that needs the disk as a change would.
        if (Use(st_->probeInsert.get()).Step() != SQLITE_DONE ||
            Use(st_->probeDelete.get()).Step() != SQLITE_DONE) {
            return tl::unexpected(Failed(sqlite3_errcode(db_)));
        }
    }
    if (Use(st_->commit.get()).Step() != SQLITE_DONE)
        return tl::unexpected(Failed(sqlite3_errcode(db_)));
    return {};
}

Result<std::int64_t> Writer::ApplyInSavepoint(const Change& change) {
    if (Use(st_->savepoint.get()).Step() != SQLITE_DONE)
        return tl::unexpected(Failed(sqlite3_errcode(db_)));
    // One change may add several rows, say an exchange at place 41 and its set's event at 42. If
    // the event fails, the savepoint undoes both, and head_ has to go back to 40 or the next row
    // would leave a gap.
    const Head before = head_;
    auto r = Apply(change);
    if (!r) head_ = before;
    if (r) {
        if (Use(st_->release.get()).Step() != SQLITE_DONE)
            return tl::unexpected(Failed(sqlite3_errcode(db_)));
        return r;
    }
    // SQLite ends the whole transaction itself on some failures (a full
    // disk): then there is nothing left to roll back to.
    if (!sqlite3_get_autocommit(db_)) {
        // ROLLBACK TO undoes the rows but leaves the savepoint open, so it has to be released as
        // well.
        Use(st_->rollbackTo.get()).Step();
        Use(st_->release.get()).Step();
    }
    return r;
}

Error Writer::Failed(int rc) const {
    // A failed step leaves its code on the connection; BEGIN's own may be
    // the generic one.
    const int code = sqlite3_errcode(db_);
    return ErrorOf(db_, code != SQLITE_OK && code != SQLITE_DONE ? code : rc);
}

namespace {

using chain::Value;

Value TimeValue(Instant t) { return Value::Of(ToUnixMs(t)); }
Value TimeValue(const std::optional<Instant>& t) { return t ? TimeValue(*t) : Value{}; }

// The columns of each table in chain order (journal_chain.cpp).
std::vector<Value> SetColumns(const PriceSet& s) {
    std::vector<Value> v{Value::Of(s.id), Value::Of(s.display)};
    for (const std::string& p : s.prices) v.push_back(Value::Of(p));
    v.push_back(TimeValue(s.at));
    v.push_back(Value::Of(std::int64_t{s.force ? 1 : 0}));
    v.push_back(Value::Of(std::string(wire::OriginName(s.origin))));
    v.push_back(Value::Of(s.version));
    v.push_back(TimeValue(s.createdAt));
    return v;
}

// What a set changes later, beside its chained columns.
std::vector<Value> SetState(const PriceSet& s) {
    return {Value::Of(std::string(wire::SetStateName(s.state))), TimeValue(s.updatedAt),
            Value::Of(std::int64_t{s.attempts}), TimeValue(s.retryAt)};
}

std::vector<Value> ExchangeColumns(std::int64_t id, const ExchangeRecord& e) {
    return {Value::Of(id),          TimeValue(e.at),      Value::Of(e.display),
            Value::Of(e.port),      Value::Of(e.payload), Value::Of(e.result),
            Value::Of(e.diagnosis), Value::Of(e.message), Value::Of(e.durationMs),
            Value::Of(e.trace),     Value::Of(e.setId),   Value::Of(e.source)};
}

std::vector<Value> CheckColumns(std::int64_t id, const DeclarationCheckRecord& c) {
    return {Value::Of(id),        TimeValue(c.at),       Value::Of(c.display),
            Value::Of(c.product), Value::Of(c.fuel),     Value::Of(c.state),
            Value::Of(c.shown),   Value::Of(c.declared), TimeValue(c.declaredAt),
            TimeValue(c.since),   Value::Of(c.note)};
}

}  // namespace

Result<std::int64_t> Writer::NextId(Statement& next) {
    // The id is among the hashed values, so it has to be known before the insert rather than given
    // by it.
    Use q(next.get());
    if (q.Step() != SQLITE_ROW) return tl::unexpected(Failed(SQLITE_ERROR));
    return q.ColInt(0);
}

Result<void> Writer::Append(Statement& insert, const chain::ChainTable& table,
                            const std::vector<Value>& columns, const std::vector<Value>& extra) {
    // The hash builds on head_, so rows have to be appended one after the other inside Attempt's
    // transaction. What is in extra is stored but not hashed, which lets Update change it later.
    const std::int64_t place = head_.place + 1;
    const chain::Hash hash = linker_.WithKey(head_.hash, chain::RowBytes(table, place, columns));
    Use i(insert.get());
    BindValues(insert.get(), 1, columns);
    // Bound in the order columns, extra, place, hash: an event has 5 columns and no extra, so its
    // place is parameter 6 and its hash parameter 7.
    const int after = static_cast<int>(columns.size() + 1);
    BindValues(insert.get(), after, extra);
    const int n = after + static_cast<int>(extra.size());
    i.Int(n, place);
    sqlite3_bind_blob(insert.get(), n + 1, hash.data(), static_cast<int>(hash.size()),
                      SQLITE_TRANSIENT);
    if (i.Step() != SQLITE_DONE) return tl::unexpected(Failed(SQLITE_ERROR));
    head_ = {place, hash};
    return {};
}

Result<std::int64_t> Writer::Event(const PriceSet& set, const std::string& note) {
    const auto id = NextId(st_->nextEvent);
    if (!id) return tl::unexpected(id.error());
    // The event repeats the set's state and updatedAt, the two values SetStates compares with the
    // set's row.
    const std::vector<Value> columns{Value::Of(*id), Value::Of(set.id), TimeValue(set.updatedAt),
                                     Value::Of(std::string(wire::SetStateName(set.state))),
                                     Value::Of(note)};
    if (auto r = Append(st_->insertEvent, chain::SetEvents(), columns); !r)
        return tl::unexpected(r.error());
    return set.id;
}

Result<std::int64_t> Writer::Update(const PriceSet& set) {
    // Only columns outside the hash change, so the set's link still holds. An Event has to follow
    // in the same savepoint, or the set and its last change disagree.
    Use u(st_->updateSet.get());
    u.Int(1, set.id).Text(2, wire::SetStateName(set.state)).Time(3, set.updatedAt);
    u.Int(4, set.attempts).MaybeTime(5, set.retryAt);
    if (u.Step() != SQLITE_DONE) return tl::unexpected(Failed(SQLITE_ERROR));
    return set.id;
}

// What the number returned means depends on the change: the id of a set, check or exchange, or how
// many market points were put.
Result<std::int64_t> Writer::Apply(const Change& change) {
    if (const auto* n = std::get_if<NewSet>(&change)) {
        const auto id = NextId(st_->nextSet);
        if (!id) return tl::unexpected(id.error());
        PriceSet stored = n->set;
        stored.id = *id;
        if (auto r =
                Append(st_->insertSet, chain::PriceSets(), SetColumns(stored), SetState(stored));
            !r) {
            return tl::unexpected(r.error());
        }
        return Event(stored, n->note);
    }
    if (const auto* c = std::get_if<SetChange>(&change)) {
        if (auto r = Update(c->set); !r) return r;
        return Event(c->set, c->note);
    }
    if (const auto* m = std::get_if<NewMarket>(&change)) {
        for (const MarketPoint& p : m->points) {
            Use put(st_->putMarket.get());
            put.Time(1, p.at).Text(2, p.product).MaybeInt(3, p.ours);
            if (p.median) sqlite3_bind_double(st_->putMarket.get(), 4, *p.median);
            if (put.Step() != SQLITE_DONE) return tl::unexpected(Failed(SQLITE_ERROR));
        }
        return static_cast<std::int64_t>(m->points.size());
    }
    if (const auto* d = std::get_if<NewCheck>(&change)) {
        const auto id = NextId(st_->nextCheck);
        if (!id) return tl::unexpected(id.error());
        if (auto r =
                Append(st_->insertCheck, chain::DeclarationChecks(), CheckColumns(*id, d->check));
            !r) {
            return tl::unexpected(r.error());
        }
        return *id;
    }
    const auto& x = std::get<NewExchange>(change);
    const auto id = NextId(st_->nextExchange);
    if (!id) return tl::unexpected(id.error());
    if (auto r = Append(st_->insertExchange, chain::Exchanges(), ExchangeColumns(*id, x.exchange));
        !r) {
        return tl::unexpected(r.error());
    }
    // The set moves on in the same savepoint as the exchange, so both are stored or neither is.
    if (x.set) {
        if (auto r = Update(*x.set); !r) return r;
        if (auto r = Event(*x.set, x.exchange.result); !r) return r;
    }
    return *id;
}

void Writer::Keep(const Change& change) {
    std::lock_guard l(mutex_);
    kept_.push_back(change);
    // A later change of the same set replaces the earlier one, so Kept gives the newest state. A
    // NewSet is not entered, as it gets its id only when stored.
    if (const auto* c = std::get_if<SetChange>(&change)) keptSets_[c->set.id] = c->set;
    if (const auto* x = std::get_if<NewExchange>(&change); x && x->set)
        keptSets_[x->set->id] = *x->set;
}

void Writer::SetHealth(const std::optional<Error>& failure) {
    JournalHealth now;
    {
        std::lock_guard l(mutex_);
        const bool writable = !failure.has_value();
        if (!writable) health_.reason = platform::Said(*failure);
        // Said once when it stops and once when it starts again, not at
        // every try in between.
        if (writable == health_.writable) return;
        if (writable) {
            health_ = JournalHealth{};
        } else {
            health_.since = platform::SystemNow();
            health_.writable = false;
        }
        now = health_;
        now.waiting = kept_.size();
    }
    // Called without the mutex, so a listener may ask for Health. It runs on the worker thread and
    // must not call Write, which would wait for this very thread.
    listeners_.CallAll(now);
}

}  // namespace totem::journal::sql
