/*
 * Runs one display's sets through their states on a thread of its own. Each pass of Run asks
 * Decide what is due, then retires superseded sets, queues a refresh, sends one set or sleeps.
 * Other threads add, cancel and view sets under the same mutex, which is released during the
 * exchange on the line and during the changed callback. State changes go to the journal first and
 * reach the open list only once written, except for an exchange's result, which is kept in memory
 * either way.
 */
#include "worker.h"

#include <pthread.h>

#include <algorithm>

#include "link/link_state.h"
#include "link/ms_clock.h"
#include "log.h"
#include "outcome.h"
#include "schedule.h"

namespace totem::agent {

namespace {

constexpr std::uint32_t kBaudRate = 1200;
// When the journal cannot be written, nothing is sent; try again after this.
constexpr std::int64_t kJournalRetryMs = 5'000;

std::string SetName(const PriceSet& s) { return "jeu " + std::to_string(s.id); }

}  // namespace

Worker::Worker(StationDisplay display, Journal& journal, Clock& clock, std::int64_t refreshMs,
               std::function<void(std::int64_t)> changed)
    : display_(std::move(display)),
      journal_(journal),
      clock_(clock),
      refreshMs_(refreshMs),
      changed_(std::move(changed)) {
    // A clock jump can make a wait's deadline wrong, so it wakes Run to decide again. The callback
    // captures this, hence the Forget in the destructor.
    jumpId_ = clock_.OnJump([this] {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    });
}

Worker::~Worker() {
    // The thread must be joined before the members it uses go away. Calling Stop earlier as well
    // does no harm: the second call finds nothing to join.
    Stop();
    clock_.Forget(jumpId_);
}

void Worker::Restore(std::vector<PriceSet> open, std::optional<PriceSet> shown,
                     std::optional<UtcMs> shownAt, std::optional<ExchangeRecord> last) {
    std::lock_guard lock(mutex_);
    open_ = std::move(open);
    shown_ = std::move(shown);
    shownAt_ = shownAt;
    last_ = std::move(last);
}

// Linux allows 15 bytes in a thread name and rejects a longer one, so it is cut; after "d:" that
// leaves 13 for the id.
void Worker::Start() {
    thread_ = std::thread([this] { Run(); });
    // "d:route" in top and /proc, for whoever looks at the threads.
    pthread_setname_np(thread_.native_handle(), ("d:" + display_.id).substr(0, 15).c_str());
}

void Worker::Stop() {
    {
        // Run holds the mutex from its test of stopping_ until it waits, so setting the flag under
        // it means the wake-up cannot fall between the two.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void Worker::Add(const PriceSet& set) {
    std::lock_guard lock(mutex_);
    open_.push_back(set);
    wake_.notify_all();
}

Worker::CancelResult Worker::Cancel(std::int64_t setId, PriceSet* cancelled) {
    std::unique_lock lock(mutex_);
    PriceSet* s = Find(setId);
    if (s == nullptr) return CancelResult::NotOpen;
    // Once a set has been on the line the display may show it: too late.
    if (s->state != SetState::Pending || s->attempts > 0) return CancelResult::Sent;
    // Works on a copy, so a failed journal write leaves the open set as it was.
    PriceSet next = *s;
    next.state = SetState::Cancelled;
    next.updatedAt = clock_.Now();
    next.retryAt.reset();
    if (!journal_.UpdateSet(next, "annulé")) {
        LogLine("journal : " + journal_.LastError());
        return CancelResult::NotOpen;
    }
    // s points into open_ and is no longer valid after this; next carries the values on.
    Remove(setId);
    *cancelled = next;
    LogLine("afficheur " + display_.id + " : " + SetName(next) + " annulé");
    std::vector<std::int64_t> ids{setId};
    Announce(lock, ids);
    return CancelResult::Cancelled;
}

DisplayView Worker::View() const {
    // Copies everything under one lock, so the view is of a single moment.
    std::lock_guard lock(mutex_);
    return {display_.id, display_.port, shown_,  shownAt_,
            last_,       open_,         counts_, display_.patternText};
}

// The pointer holds only while the lock is held and open_ neither grows nor shrinks.
PriceSet* Worker::Find(std::int64_t id) {
    for (PriceSet& s : open_) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

void Worker::Remove(std::int64_t id) {
    std::erase_if(open_, [id](const PriceSet& s) { return s.id == id; });
}

// With the lock free, the callback may call View or Cancel without deadlock. The sets may have
// changed on return, so look them up again. Cancel announces on its caller's thread, so the
// callback can run on two threads at once.
void Worker::Announce(std::unique_lock<std::mutex>& lock, std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    lock.unlock();
    for (const std::int64_t id : ids) changed_(id);
    lock.lock();
    ids.clear();
}

void Worker::Run() {
    std::unique_lock lock(mutex_);
    std::vector<std::int64_t> changed;
    while (!stopping_) {
        const UtcMs now = clock_.Now();
        const Decision d = Decide(open_, {refreshMs_, shownAt_}, now);

        bool journalFailed = false;
        // A set whose journal write fails stays in open_ for a later pass. The ids are announced
        // after the loop, because releasing the lock here could let the list change under the
        // decision.
        for (const std::int64_t id : d.supersede) {
            PriceSet next = *Find(id);
            next.state = SetState::Superseded;
            next.updatedAt = now;
            next.retryAt.reset();
            if (!journal_.UpdateSet(next, "remplacé par un jeu plus récent")) {
                LogLine("journal : " + journal_.LastError());
                journalFailed = true;
                continue;
            }
            Remove(id);
            LogLine("afficheur " + display_.id + " : " + SetName(next) + " remplacé");
            changed.push_back(id);
        }

        // A refresh is a new set with the prices last acknowledged. It is only queued here; a
        // later pass sends it by the same path as the others.
        if (d.refresh && shown_) {
            PriceSet r;
            r.display = display_.id;
            r.prices = shown_->prices;
            r.version = shown_->version;
            r.force = true;  // already shown once: the display takes it
            r.origin = Origin::Refresh;
            r.createdAt = r.updatedAt = now;
            if (journal_.AddSet(r, "rafraîchissement")) {
                open_.push_back(r);
                changed.push_back(r.id);
            } else {
                LogLine("journal : " + journal_.LastError());
                shownAt_ = now;  // try again one period later
            }
            Announce(lock, changed);
            continue;
        }

        if (d.send) {
            PriceSet* s = Find(*d.send);
            PriceSet next = *s;
            next.state = SetState::Sending;
            next.updatedAt = now;
            next.retryAt.reset();
            ++next.attempts;
            // Written before it is sent: a crash now leaves a set to send again.
            if (!journal_.UpdateSet(next, "envoi")) {
                LogLine("journal : " + journal_.LastError());
                // Only the copy counted the attempt, so a failed write puts the set off by 5 s
                // without using one up.
                s->retryAt = now + kJournalRetryMs;
                continue;
            }
            *s = next;
            changed.push_back(next.id);
            Announce(lock, changed);

            // The line is slow, and View, Add and Cancel must not wait for it. Cancel meanwhile
            // answers Sent, so the set stays in open_, but Add may move the list's storage: s must
            // not be used again, and the set is found anew below.
            lock.unlock();
            bool acknowledged = false;
            ExchangeRecord record = Exchange(next, &acknowledged);
            lock.lock();

            const UtcMs end = clock_.Now();
            next.updatedAt = end;
            next.state = acknowledged ? SetState::Applied : SetState::Failed;
            // The delay runs from the end of the exchange, and attempts already includes this one.
            if (!acknowledged) next.retryAt = end + RetryDelayMs(next.attempts);
            if (!journal_.AddExchange(record, &next)) LogLine("journal : " + journal_.LastError());
            ++counts_[{record.result, record.diagnosis}];
            last_ = record;
            if (acknowledged) {
                Remove(next.id);
                shown_ = next;
                shownAt_ = record.at;
            } else {
                *Find(next.id) = next;
            }
            LogLine("afficheur " + display_.id + " : " + SetName(next) + " " +
                    StateName(next.state) + " (" + record.diagnosis + ", " +
                    std::to_string(record.durationMs) + " ms)");
            changed.push_back(next.id);
            Announce(lock, changed);
            continue;
        }

        // Announcing released the lock, so decide again before sleeping: a set added meanwhile has
        // already sent its notification.
        if (!changed.empty()) {
            Announce(lock, changed);
            continue;
        }
        std::optional<UtcMs> wakeAt = d.wakeAt;
        // Brings the wake-up forward to retry the journal: a deadline 60 s away becomes 5 s, one 2
        // s away stays.
        if (journalFailed && (!wakeAt || *wakeAt > now + kJournalRetryMs)) {
            wakeAt = now + kJournalRetryMs;
        }
        clock_.WaitUntil(wake_, lock, wakeAt);
    }
}

// Called without the lock, so it keeps to locals, clock_ and display_, which does not change after
// construction.
ExchangeRecord Worker::Exchange(const PriceSet& set, bool* acknowledged) {
    LinkState link;
    link.portName = display_.port;
    link.port = display_.device;
    link.baudRate = kBaudRate;
    link.payload = ComposePayload(set.prices);
    ExchangeRecord r;
    const std::uint32_t start = MsClock();
    // Appends to r while SendTrame runs, with times counted from start.
    link.trace = [&r, start](TraceItem item, const std::uint8_t* bytes, std::size_t count) {
        r.trace += FormatTrace(MsClock() - start, item, bytes, count);
        r.trace += '\n';
    };
    r.at = clock_.Now();
    SendTrame(link);
    r.durationMs = MsClock() - start;
    const ExchangeOutcome outcome = DescribeExchange(link);
    r.display = display_.id;
    // Records the resolved device when there is one, otherwise the port name as configured.
    r.port = display_.device.device.empty() ? display_.port : display_.device.device;
    r.payload = link.payload;
    r.result = outcome.result;
    r.diagnosis = outcome.diagnosis;
    r.message = outcome.message;
    r.setId = set.id;
    *acknowledged = link.result == SendResult::Acknowledged;
    return r;
}

}  // namespace totem::agent
