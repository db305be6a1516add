/*
 * Takes price sets from the front ends, checks them, writes them to the journal and hands them to
 * the worker of their display. The constructor shares the journal's open sets out among the
 * workers, and Start then lets them run. Every change, whether made here or by a worker, is
 * written to the journal first and then goes through Changed, which wakes WaitSettled and calls
 * the listeners. Where locks nest, versionedMutex_ comes before takeMutex_, and takeMutex_ before
 * a worker's own lock.
 */
#include "station.h"

#include <map>

#include "platform/log.h"
#include "price_check.h"
#include "worker.h"

namespace totem::station {

namespace {

// heldBack starts empty; Take fills it in for the one refusal that carries it.
StationRefusal Refuse(StationRefusal::Kind kind, std::string code, std::string message,
                      std::optional<std::size_t> product = std::nullopt) {
    return {kind, std::move(code), std::move(message), product, {}};
}

StationRefusal JournalRefusal(const std::string& reason, const std::string& what) {
    return Refuse(StationRefusal::JournalUnavailable, "journal_unavailable",
                  "le journal ne peut pas être écrit (" + reason + ") : " + what);
}

StationRefusal JournalRefusal(const journal::Error& e, const std::string& what) {
    return JournalRefusal(platform::Said(e), what);
}

void SayHealth(const journal::JournalHealth& h) {
    if (!h.writable) {
        platform::LogError(
            "journal : ne peut plus être écrit : " + h.reason +
            " ; aucun nouveau jeu n'est pris, ceux déjà pris partent à leur heure et leur "
            "suivi sera écrit dès que possible");
    } else {
        platform::LogInfo("journal : de nouveau écrit normalement");
    }
}

// The rows checked at each start: the last days of a busy station, in a
// few milliseconds. `totem-journal verify` checks them all.
constexpr std::int64_t kChainTail = 2000;

// A chain that cannot be read counts as not intact, with 0 rows checked. Either way the result is
// only logged and kept: the station starts all the same.
ChainState CheckChain(journal::Journal& journal) {
    ChainState c;
    c.publicKey = journal.PublicKey();
    const auto report = journal.VerifyChainTail(kChainTail);
    if (!report) {
        c.intact = false;
        c.detail = "chaîne illisible : " + platform::Said(report.error());
    } else {
        c.checked = report->rows;
        if (report->broken) {
            c.intact = false;
            c.detail = report->broken->what;
        }
    }
    if (!c.intact) platform::LogError("journal altéré : " + c.detail);
    return c;
}

}  // namespace

std::string IgnoredSetsLine(const std::string& display, std::size_t count) {
    const bool one = count == 1;
    return "afficheur « " + display + " » absent de la configuration : " +
           std::to_string(count) + (one ? " jeu en attente ignoré" : " jeux en attente ignorés");
}

Station::Station(std::vector<StationDisplay> displays, journal::Journal& journal, Clock& clock,
                 platform::Millis refresh)
    : journal_(journal), clock_(clock), chain_(CheckChain(journal)) {
    // Registered before the loop below, whose updates may be the first writes to fail.
    healthListener_ = journal_.OnHealthChange(SayHealth);
    std::map<std::string, std::vector<journal::PriceSet>> open;
    for (journal::PriceSet& s : journal_.OpenSets()) {
        // After a stop, whatever is due goes at once: a retry wait or an
        // exchange cut short by the stop does not carry over.
        s.retryAt.reset();
        // Only the state goes back. attempts keeps its count, so a set that had already been on
        // the line can still be neither cancelled nor replaced by a newer version.
        if (s.state == wire::SetState::Sending) {
            s.state = wire::SetState::Pending;
            s.updatedAt = clock_.WallNow();
            journal_.UpdateSet(s, "interrompu par un arrêt", journal::Journal::Keep::UntilWritten);
        }
        open[s.display].push_back(std::move(s));
    }
    for (StationDisplay& d : displays) {
        const std::string id = d.id;
        auto w = std::make_unique<Worker>(std::move(d), journal_, clock_, refresh,
                                          [this, id](std::int64_t setId) { Changed(id, setId); });
        // open[id] makes an empty list for a display with no open sets. The erase after it leaves
        // in the map just the sets whose display is not configured.
        w->Restore(std::move(open[id]), journal_.LastApplied(id), journal_.LastExchange(id));
        open.erase(id);
        workers_.push_back(std::move(w));
    }
    for (const auto& [display, sets] : open) {
        platform::LogWarning(IgnoredSetsLine(display, sets.size()));
    }
}

Station::~Station() {
    // The workers use the journal and call back into this object, so their threads are joined
    // before anything is taken away.
    Stop();
    journal_.ForgetHealthListener(healthListener_);
}

void Station::Start() {
    for (auto& w : workers_) w->Start();
}

void Station::Stop() {
    // Each call joins its thread, so this returns after any exchange under way has ended, one
    // display after the other.
    for (auto& w : workers_) w->Stop();
}

// Needs no lock: workers_ is filled in the constructor and not changed afterwards, so a pointer
// returned here stays good as long as the station.
Worker* Station::Find(const std::string& display) const {
    for (const auto& w : workers_) {
        if (w->Display().id == display) return w.get();
    }
    return nullptr;
}

StationResult<journal::PriceSet> Station::Submit(const SubmitRequest& request) {
    return Take(request, std::nullopt);
}

// The refusals come first, then the journal write, then the handover to the worker. Until AddSet
// succeeds nothing has changed, so a caller that is refused can simply submit again.
StationResult<journal::PriceSet> Station::Take(const SubmitRequest& request,
                                               std::optional<wire::Origin> replacing) {
    Worker* w = Find(request.display);
    if (w == nullptr) {
        return tl::unexpected(Refuse(StationRefusal::UnknownDisplay, "unknown_display",
                                     "afficheur inconnu « " + request.display + " »"));
    }
    // Held until the worker has the set in its open list: the next call must find it there when it
    // fills in its own missing prices.
    std::lock_guard lock(takeMutex_);
    const PriceTexts prices =
        wire::FillPrices(request.prices, w->NewestPrices(request.at, replacing));
    // The line's limits on the six that go out; the display's format on the
    // ones this set names: a kept price passed it, or was forced, when its
    // own set was taken.
    PriceVerdict v = CheckPrices(prices, w->Display().pattern, /*force=*/true);
    if (v.kind == PriceVerdict::Ok && !request.force) {
        v = CheckFormats(wire::FillPrices(request.prices, std::nullopt), w->Display().pattern);
    }
    if (v.kind == PriceVerdict::BadFormat) {
        return tl::unexpected(Refuse(StationRefusal::BadFormat, "bad_price", v.message, v.product));
    }
    if (v.kind == PriceVerdict::Unsendable) {
        return tl::unexpected(
            Refuse(StationRefusal::Unsendable, "unsendable", v.message, v.product));
    }
    if (!request.force) {
        // Compared with what the display shows now, not with sets still waiting. Only the prices
        // named in the request are judged; those filled in from an earlier set are not.
        const auto shown = w->View().shown;
        const auto held =
            wire::GuardPrices(request.prices, shown ? std::optional(shown->prices) : std::nullopt,
                              medians_ ? medians_(request.display) : wire::LocalMedians{}, guard_);
        if (!held.empty()) {
            // Not journaled, like every refusal: it never became a set and
            // never reached the line. The log keeps the attempt.
            const std::string line = wire::HeldBackLine(held);
            platform::LogWarning("afficheur " + request.display + " : jeu retenu (" +
                                 wire::OriginName(request.origin) + ") : " + line);
            StationRefusal r = Refuse(StationRefusal::HeldBack, "held_back",
                                      "jeu retenu, à confirmer : " + line, held.front().product);
            r.heldBack = held;
            return tl::unexpected(std::move(r));
        }
    }
    journal::PriceSet s;
    s.display = request.display;
    s.prices = prices;
    s.at = request.at;
    s.force = request.force;
    s.origin = request.origin;
    s.version = request.version;
    // For a set without `at`, createdAt also stands as the time it takes effect when a later set
    // looks for prices to keep.
    s.createdAt = s.updatedAt = clock_.WallNow();
    // Taken once it is on the disk, and only then.
    const auto id = journal_.AddSet(s, "reçu");
    if (!id) return tl::unexpected(JournalRefusal(id.error(), "jeu non pris en compte"));
    s.id = *id;
    platform::LogLine("afficheur " + s.display + " : jeu " + std::to_string(s.id) + " reçu (" +
                      wire::OriginName(s.origin) + ")");
    // Added before the older ones are dropped, so the display is not left without an open set in
    // between. ReplaceOlder touches only lower ids: with 7 and 8 waiting from the same origin,
    // taking 9 cancels both and leaves 9 alone.
    w->Add(s);
    // The listeners run here with takeMutex_ held, so a listener must not submit a set from within
    // its call.
    Changed(s.display, s.id);
    if (replacing) w->ReplaceOlder(*replacing, s.id);
    return s;
}

StationResult<VersionedSet> Station::SubmitVersioned(const SubmitRequest& request) {
    // One at a time: a version found absent stays absent until it is taken.
    std::lock_guard lock(versionedMutex_);
    Worker* w = Find(request.display);
    // An unknown display goes on to Take, which words the refusal. An empty version names nothing,
    // so such a set is taken each time.
    if (w != nullptr && !request.version.empty()) {
        if (auto known =
                journal_.SetWithVersion(request.display, request.origin, request.version)) {
            return VersionedSet{VersionedSet::AlreadyKnown, std::move(*known)};
        }
    }
    auto taken = Take(request, request.origin);
    if (!taken) return tl::unexpected(std::move(taken.error()));
    return VersionedSet{VersionedSet::Taken, std::move(*taken)};
}

// The journal only tells which display the set belongs to; the worker decides, since it alone
// knows whether the set has been on the line. Its "not open" and "too late" answers, and a display
// no longer configured, all become already_sent. A failed journal write is told apart, because
// there the set stays open and cancelling can be tried again.
StationResult<journal::PriceSet> Station::Cancel(std::int64_t setId) {
    const auto stored = journal_.Set(setId);
    if (!stored) {
        return tl::unexpected(
            Refuse(StationRefusal::UnknownSet, "unknown_set", "jeu de prix introuvable"));
    }
    Worker* w = Find(stored->display);
    if (w != nullptr) {
        auto r = w->Cancel(setId);
        if (r) return std::move(*r);
        if (r.error().code == Code::Journal) {
            return tl::unexpected(
                JournalRefusal(platform::Said(r.error()), "annulation non faite"));
        }
    }
    return tl::unexpected(
        Refuse(StationRefusal::AlreadySent, "already_sent",
               "ce jeu a déjà été envoyé ou n'est plus en attente : il ne peut plus être annulé"));
}

// Each view is taken under its own worker's lock, so it agrees with itself, but two displays may
// be seen at slightly different moments.
std::vector<DisplayView> Station::Displays() const {
    std::vector<DisplayView> out;
    out.reserve(workers_.size());
    for (const auto& w : workers_) out.push_back(w->View());
    return out;
}

std::optional<DisplayView> Station::Display(const std::string& id) const {
    const Worker* w = Find(id);
    if (w == nullptr) return std::nullopt;
    return w->View();
}

std::optional<SetWithExchanges> Station::Set(std::int64_t id) {
    auto s = journal_.Set(id);
    if (!s) return std::nullopt;
    // A second read after the set's own: an exchange that ends in between can appear here while
    // the set still shows its earlier state.
    journal::ExchangeQuery q;
    q.setId = id;
    q.limit = 1000;
    return SetWithExchanges{std::move(*s), journal_.Exchanges(q)};
}

std::optional<journal::PriceSet> Station::FindSet(std::int64_t id) { return journal_.Set(id); }

std::vector<journal::ExchangeRecord> Station::Exchanges(const journal::ExchangeQuery& query) {
    return journal_.Exchanges(query);
}

journal::JournalHealth Station::JournalState() const { return journal_.Health(); }

std::optional<journal::PriceSet> Station::WaitSettled(std::int64_t id,
                                                      std::chrono::milliseconds timeout) {
    // Fixed once, because changeSeen_ is signalled for changes to any set. With a timeout of 5 s,
    // a wake after 2 s for another set leaves 3 s to wait, not 5 more.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(changeMutex_);
    for (;;) {
        // Read under the lock: a change written after this read is announced
        // only once we wait, so it cannot slip by.
        auto s = journal_.Set(id);
        if (!s || (s->state != wire::SetState::Pending && s->state != wire::SetState::Sending))
            return s;
        if (changeSeen_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Read once more, so that a change landing just at the deadline is still returned.
            return journal_.Set(id);
        }
    }
}

void Station::AddListener(std::function<void(const Change&)> listener) {
    std::lock_guard lock(changeMutex_);
    listeners_.push_back(std::move(listener));
}

void Station::Changed(const std::string& display, std::int64_t setId) {
    std::vector<std::function<void(const Change&)>> listeners;
    {
        // Taking the lock before the notify is what closes the gap in WaitSettled: a waiter is
        // either before its read, and sees the change, or already waiting, and is woken. This
        // holds because callers write the journal before they call Changed.
        std::lock_guard lock(changeMutex_);
        changeSeen_.notify_all();
        // Copied so that the listeners run without the lock; one may then add a listener or read a
        // set without a deadlock.
        listeners = listeners_;
    }
    const Change c{display, setId};
    for (const auto& l : listeners) l(c);
}

}  // namespace totem::station
