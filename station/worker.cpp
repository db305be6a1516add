/*
 * Runs one display: a thread asks Decide what to do next and then drops superseded sets, sends
 * one, queues a refresh, or sleeps until woken. mutex_ guards the open sets, what the display
 * shows and the exchange counts. It is released for journal writes of set states, for the exchange
 * on the line and for changed_, so other threads can add, cancel or view meanwhile. After each
 * such gap a set is looked up again by id, since the open list may have changed. Restore replaces
 * that list and belongs before Start.
 */
#include "worker.h"

#include <algorithm>

#include "link/link_state.h"
#include "link/ms_clock.h"
#include "journal/outcome.h"
#include "platform/log.h"
#include "platform/thread_name.h"

namespace totem::station {

namespace {

constexpr std::uint32_t kBaudRate = 1200;

std::string SetName(std::int64_t id) { return "jeu " + std::to_string(id); }

}  // namespace

Worker::Worker(StationDisplay display, journal::Journal& journal, Clock& clock,
               platform::Millis refresh, std::function<void(std::int64_t)> changed)
    : display_(std::move(display)),
      journal_(journal),
      clock_(clock),
      refresh_(refresh),
      changed_(std::move(changed)) {
    // A step of the wall clock changes which sets are due, so the sleep worked out from the old
    // time is cut short and Run decides again.
    jumpId_ = clock_.OnJump([this] {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    });
}

Worker::~Worker() {
    // The thread goes first, then the jump callback, which holds `this` and must not fire once the
    // members are gone.
    Stop();
    clock_.Forget(jumpId_);
}

void Worker::Restore(std::vector<journal::PriceSet> open, std::optional<journal::AppliedSet> shown,
                     std::optional<journal::ExchangeRecord> last) {
    std::lock_guard lock(mutex_);
    open_.clear();
    for (journal::PriceSet& s : open) open_.push_back({{std::move(s), std::nullopt}});
    if (shown) {
        // The refresh period counts from the last acknowledgement, as far
        // back as the wall clock says, but never from the future.
        const platform::Millis ago = std::max(platform::Millis(0), clock_.WallNow() - shown->ackAt);
        lastAck_ = clock_.SteadyNow() - ago;
        shownAt_ = shown->ackAt;
        shown_ = std::move(shown->set);
    }
    last_ = std::move(last);
}

// Call it once: assigning over a running std::thread ends the process. After Stop a new thread
// would leave Run at once, since stopping_ is not cleared.
void Worker::Start() {
    thread_ = std::thread([this] {
        // "d:route" in top and /proc, for whoever looks at the threads.
        platform::SetThreadName("d:" + display_.id);
        Run();
    });
}

void Worker::Stop() {
    {
        // Set under the lock, so the thread cannot check stopping_, miss the notify and then go to
        // sleep. An exchange under way is finished first, and a second call finds nothing to join.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void Worker::Add(const journal::PriceSet& set) {
    std::lock_guard lock(mutex_);
    open_.push_back({{set, std::nullopt}});
    wake_.notify_all();
}

// Marks the set, writes the journal without the lock, then removes the set or lowers the mark
// again. While marked, it is skipped by Candidates, Replaceable and NewestPrices, so nobody sends
// it or builds on it before the write is settled.
Result<journal::PriceSet> Worker::Cancel(std::int64_t setId) {
    std::unique_lock lock(mutex_);
    Held* h = Find(setId);
    if (h == nullptr) return tl::unexpected(Error{Code::NotOpen, {}, {}});
    // Once a set has been on the line the display may show it: too late.
    const journal::PriceSet& s = h->open.set;
    // attempts matters even for a pending set: one cut short by a stop is restored as pending with
    // its count kept.
    if (h->cancelling || s.state != wire::SetState::Pending || s.attempts > 0) {
        return tl::unexpected(Error{Code::TooLate, {}, {}});
    }
    h->cancelling = true;  // the worker leaves it alone meanwhile
    journal::PriceSet next = s;
    next.state = wire::SetState::Cancelled;
    next.updatedAt = clock_.WallNow();
    next.retryAt.reset();
    lock.unlock();
    // OrRefuse rather than UntilWritten: the caller is told the outcome, so a cancellation that
    // cannot be written must not happen.
    const auto written = journal_.UpdateSet(next, "annulé", journal::Journal::Keep::OrRefuse);
    lock.lock();
    if (!written) {
        // Looked up afresh, because h may no longer point at the set after the unlock.
        if (Held* again = Find(setId)) again->cancelling = false;
        // The worker may have gone to sleep while the set was hidden from it.
        wake_.notify_all();
        return tl::unexpected(platform::As(Code::Journal, written.error()));
    }
    Remove(setId);
    lock.unlock();
    platform::Log(journal::SetLogLevel(wire::SetState::Pending, wire::SetState::Cancelled),
                  "afficheur " + display_.id + " : " + SetName(setId) + " annulé");
    changed_(setId);
    return next;
}

bool Worker::Replaceable(const Held& h, wire::Origin origin) {
    const journal::PriceSet& s = h.open.set;
    return s.origin == origin && s.state == wire::SetState::Pending && s.attempts == 0 &&
           !h.cancelling;
}

// Finds the highest id among the shown set and the open ones that will have taken effect by `at`,
// or by now without it. With 40 shown and 41 scheduled for 18:00, a set for noon keeps the prices
// of 40 and one for 19:00 those of 41. Sets about to be replaced are passed over, as they will not
// go out. Empty when nothing is shown and nothing open qualifies.
std::optional<PriceTexts> Worker::NewestPrices(std::optional<platform::Instant> at,
                                               std::optional<wire::Origin> replacing) const {
    std::lock_guard lock(mutex_);
    const platform::Instant when = at.value_or(clock_.WallNow());
    const journal::PriceSet* newest = shown_ ? &*shown_ : nullptr;
    for (const Held& h : open_) {
        const journal::PriceSet& s = h.open.set;
        if (h.cancelling || (replacing && Replaceable(h, *replacing))) continue;
        if (s.at.value_or(s.createdAt) > when) continue;
        if (newest == nullptr || s.id > newest->id) newest = &s;
    }
    if (newest == nullptr) return std::nullopt;
    return newest->prices;
}

// Tests and removes under one hold of the lock, so the worker cannot start sending a set just
// judged replaceable. The journal follows afterwards with UntilWritten: the sets are already gone
// from the open list, so there is no way back as there is in Cancel.
void Worker::ReplaceOlder(wire::Origin origin, std::int64_t newer) {
    std::unique_lock lock(mutex_);
    std::vector<journal::PriceSet> replaced;
    const platform::Instant now = clock_.WallNow();
    for (const Held& h : open_) {
        const journal::PriceSet& s = h.open.set;
        if (s.id < newer && Replaceable(h, origin)) {
            journal::PriceSet next = s;
            next.state = wire::SetState::Cancelled;
            next.updatedAt = now;
            replaced.push_back(next);
        }
    }
    // A separate pass, because erasing from open_ inside the loop above would invalidate its
    // iteration.
    for (const journal::PriceSet& s : replaced) Remove(s.id);
    lock.unlock();
    for (const journal::PriceSet& s : replaced) {
        Written(journal_.UpdateSet(s, "remplacé par le " + SetName(newer) + " de la même origine",
                                   journal::Journal::Keep::UntilWritten),
                s);
        platform::Log(journal::SetLogLevel(wire::SetState::Pending, s.state),
                      "afficheur " + display_.id + " : " + SetName(s.id) + " remplacé par le " +
                          SetName(newer));
        changed_(s.id);
    }
}

DisplayView Worker::View() const {
    // One hold of the lock for the whole view, so the shown set, the open sets and the last
    // exchange belong to the same moment. A set being cancelled is still listed until its
    // cancellation is written.
    std::lock_guard lock(mutex_);
    DisplayView v{display_.id, display_.port,       shown_, shownAt_, last_, {},
                  counts_,     display_.patternText};
    for (const Held& h : open_) v.open.push_back(h.open.set);
    return v;
}

std::vector<OpenSet> Worker::Candidates() const {
    std::vector<OpenSet> out;
    for (const Held& h : open_) {
        if (!h.cancelling) out.push_back(h.open);
    }
    return out;
}

// The pointer is good only while the lock is held and open_ is left alone; an Add or Remove may
// invalidate it.
Worker::Held* Worker::Find(std::int64_t id) {
    for (Held& h : open_) {
        if (h.open.set.id == id) return &h;
    }
    return nullptr;
}

void Worker::Remove(std::int64_t id) {
    std::erase_if(open_, [id](const Held& h) { return h.open.set.id == id; });
}

void Worker::Written(const journal::Result<void>& r, const journal::PriceSet& set) {
    // A journal that cannot be written is said once, by the station; a
    // change it could not even keep is said here.
    if (!r && !r.error().kept) {
        platform::LogError("journal : afficheur " + display_.id + " : état « " +
                           wire::SetStateWords(set.state) + " » du " + SetName(set.id) +
                           " non écrit : " + platform::Said(r.error()));
    }
}

void Worker::Run() {
    std::unique_lock lock(mutex_);
    // One action a turn, then a new decision, because each action releases the lock and the sets
    // may differ afterwards. With 41 and 42 both due and 41 superseded, the first turn drops 41
    // and the next one sends 42.
    while (!stopping_) {
        const Decision d =
            Decide(Candidates(), {refresh_, lastAck_}, clock_.WallNow(), clock_.SteadyNow());
        if (!d.supersede.empty()) {
            Supersede(lock, d.supersede);
        } else if (d.send) {
            Send(lock, *d.send);
        } else if (d.refresh && shown_) {
            Refresh(lock);
        } else {
            // Gives up the lock while asleep. Waking early does no harm: the loop just decides
            // again.
            clock_.WaitUntil(wake_, lock, d.wake);
        }
    }
}

void Worker::Supersede(std::unique_lock<std::mutex>& lock, const std::vector<std::int64_t>& ids) {
    std::vector<journal::PriceSet> superseded;
    // Runs parallel to superseded: both grow together, after the check for a missing id, so index
    // i means the same set in each. The old state is needed later for the log, where a failed set
    // is said never to have been displayed.
    std::vector<wire::SetState> before;
    const platform::Instant now = clock_.WallNow();
    for (const std::int64_t id : ids) {
        const Held* h = Find(id);
        if (h == nullptr) continue;
        before.push_back(h->open.set.state);
        journal::PriceSet next = h->open.set;
        next.state = wire::SetState::Superseded;
        next.updatedAt = now;
        next.retryAt.reset();
        superseded.push_back(next);
        Remove(id);
    }
    lock.unlock();
    for (std::size_t i = 0; i < superseded.size(); ++i) {
        const journal::PriceSet& s = superseded[i];
        Written(journal_.UpdateSet(s, "remplacé par un jeu plus récent",
                                   journal::Journal::Keep::UntilWritten),
                s);
        platform::Log(journal::SetLogLevel(before[i], s.state),
                      "afficheur " + display_.id + " : " + SetName(s.id) +
                          (before[i] == wire::SetState::Failed ? " remplacé sans avoir été affiché"
                                                               : " remplacé"));
        changed_(s.id);
    }
    lock.lock();
}

void Worker::Send(std::unique_lock<std::mutex>& lock, std::int64_t id) {
    // Run has held the lock since it listed the candidates, so the id is still open here.
    Held* h = Find(id);
    journal::PriceSet next = h->open.set;
    next.state = wire::SetState::Sending;
    next.updatedAt = clock_.WallNow();
    next.retryAt.reset();
    ++next.attempts;
    // Stored before the lock is released: from here on Cancel and ReplaceOlder see a set that is
    // no longer pending and leave it alone during the exchange.
    h->open.set = next;
    h->open.retryDue.reset();
    lock.unlock();

    // Written before it is sent: a crash now leaves a set to send again. A
    // journal that cannot take it does not hold the set back: the state is
    // kept and written once it can be. A set sent twice with the same prices
    // is harmless, one not sent is not.
    Written(journal_.UpdateSet(next, "envoi", journal::Journal::Keep::UntilWritten), next);
    changed_(id);

    bool acknowledged = false;
    Diagnosis diagnosis = Diagnosis::Acknowledged;
    // Runs without the lock, so a slow or silent display does not hold up View, Add or the
    // station.
    journal::ExchangeRecord record = Exchange(next, &acknowledged, &diagnosis);
    journal::PriceSet after = next;
    after.updatedAt = clock_.WallNow();
    after.state = acknowledged ? wire::SetState::Applied : wire::SetState::Failed;
    std::optional<platform::SteadyTime> retryDue;
    if (!acknowledged) {
        // attempts already counts this try, so a first failure waits 2 s and a second 5 s. The
        // same wait is kept twice: retryAt on the wall clock goes to the journal, retryDue on the
        // steady clock is what Decide goes by.
        const platform::Millis wait = RetryDelay(after.attempts);
        after.retryAt = after.updatedAt + wait;
        retryDue = clock_.SteadyNow() + wait;
    }

    // What the display shows changes with the record of the exchange, so a
    // set read as applied in the journal is always in the view read after it.
    lock.lock();
    ++counts_[{record.result, record.diagnosis}];
    last_ = record;
    if (acknowledged) {
        Remove(id);
        shown_ = after;
        shownAt_ = record.at;
        lastAck_ = clock_.SteadyNow();
    } else if (Held* again = Find(id)) {
        again->open.set = after;
        again->open.retryDue = retryDue;
    }
    lock.unlock();
    // The exchange and the set's new state go to the journal in one call, and before changed_, so
    // whoever that wakes reads the outcome and not "sending".
    const auto written = journal_.AddExchange(record, after, journal::Journal::Keep::UntilWritten);
    // Wrapped again without its id type, as Written takes a result that carries no value.
    if (!written) Written(tl::unexpected(written.error()), after);
    platform::Log(journal::SetLogLevel(next.state, after.state, diagnosis),
                  journal::ExchangeLine(display_.id, after, record.message, record.durationMs));
    changed_(id);
    lock.lock();
    // last_ was published before the journal gave the record its id, so the id is filled in now.
    if (written && last_ && last_->setId == id) last_->id = *written;
}

// Sends nothing itself: it journals the shown prices as a new set and adds it to the open ones.
// Run then finds that set due, as it has no `at`, and gives it the same sending, retries and
// record as any other. Run calls this only when shown_ is set.
void Worker::Refresh(std::unique_lock<std::mutex>& lock) {
    journal::PriceSet r;
    r.display = display_.id;
    r.prices = shown_->prices;
    r.version = shown_->version;
    r.force = true;  // already shown once: the display takes it
    r.origin = wire::Origin::Refresh;
    r.createdAt = r.updatedAt = clock_.WallNow();
    lock.unlock();
    const auto id = journal_.AddSet(r, "rafraîchissement");
    lock.lock();
    // Moving lastAck_ forward is what spaces the tries: left as it was, the refresh would still be
    // due and Run would ask the journal again without a pause.
    if (!id) {
        lastAck_ = clock_.SteadyNow();  // try again one period later
        return;
    }
    r.id = *id;
    open_.push_back({{r, std::nullopt}});
    // Released around the callback, since a listener may ask for this display's View, which takes
    // the same lock.
    lock.unlock();
    changed_(r.id);
    lock.lock();
}

// Carries out one whole exchange and returns when it is over; the caller must not hold the lock.
// The outcome comes back in link, from which the record and both output values are taken.
journal::ExchangeRecord Worker::Exchange(const journal::PriceSet& set, bool* acknowledged,
                                         Diagnosis* diagnosis) {
    LinkState link;
    link.portName = display_.port;
    link.port = display_.device;
    link.baudRate = kBaudRate;
    // One worker per display: a wait that spins would keep a core busy each.
    link.replyWait = ReplyWait::Sleeping;
    link.payload = ComposePayload(set.prices);
    std::string trace;
    const std::uint32_t start = MsClock();
    // Holds a reference to the local trace, so it may be called only until the send below returns.
    // Times in the trace count from the start of the exchange.
    link.trace = [&trace, start](TraceItem item, const std::uint8_t* bytes, std::size_t count) {
        trace += FormatTrace(MsClock() - start, item, bytes, count);
        trace += '\n';
    };
    const platform::Instant at = clock_.WallNow();
    // When set, it takes the place of SendTrame and must leave its result and diagnosis in link in
    // the same way.
    if (display_.line)
        display_.line(link);
    else
        SendTrame(link);
    journal::ExchangeRecord r = journal::RecordOf(link, std::move(trace), at, MsClock() - start);
    r.display = display_.id;
    r.setId = set.id;
    *acknowledged = link.result == SendResult::Acknowledged;
    *diagnosis = link.diagnosis;
    return r;
}

}  // namespace totem::station
