/*
 * Takes price sets in, stores them in the journal and hands each to the worker of its display.
 * Submit checks the prices, writes the journal, then gives the set to the worker; Cancel finds the
 * display through the journal and lets the worker decide. Changes come back through Changed, which
 * wakes WaitSettled and calls the listeners. The constructor restores each worker from the journal
 * before Start can run it, and the list of workers does not change afterwards.
 */
#include "station.h"

#include <map>

#include "log.h"
#include "price_check.h"

namespace totem::agent {

namespace {

Refusal Refuse(Refusal::Kind kind, std::string code, std::string message,
               std::optional<std::size_t> product = std::nullopt) {
    return {kind, std::move(code), std::move(message), product};
}

}  // namespace

Station::Station(std::vector<StationDisplay> displays, Journal& journal, Clock& clock,
                 std::int64_t refreshMs)
    : journal_(journal), clock_(clock) {
    // Grouped by display, so that each worker takes its own sets; what is left at the end belongs
    // to displays that are no longer configured.
    std::map<std::string, std::vector<PriceSet>> open;
    for (PriceSet& s : journal_.OpenSets()) {
        // After a stop, whatever is due goes at once: a retry wait or an
        // exchange cut short by the stop does not carry over.
        s.retryAt.reset();
        if (s.state == SetState::Sending) {
            s.state = SetState::Pending;
            s.updatedAt = clock_.Now();
            // A failed write is only logged: the set is pending in memory either way and still
            // goes to its worker.
            if (!journal_.UpdateSet(s, "interrompu par un arrêt")) {
                LogLine("journal : " + journal_.LastError());
            }
        }
        open[s.display].push_back(std::move(s));
    }
    for (StationDisplay& d : displays) {
        const std::string id = d.id;
        auto w = std::make_unique<Worker>(std::move(d), journal_, clock_, refreshMs,
                                          [this, id](std::int64_t setId) { Changed(id, setId); });
        UtcMs shownAt = 0;
        auto shown = journal_.LastApplied(id, &shownAt);
        std::optional<UtcMs> at;
        if (shown) at = shownAt;
        // For a display without open sets, open[id] makes an empty list. The entry is erased
        // afterwards, so that the loop below sees only displays without a worker.
        w->Restore(std::move(open[id]), std::move(shown), at, journal_.LastExchange(id));
        open.erase(id);
        workers_.push_back(std::move(w));
    }
    for (const auto& [display, sets] : open) {
        LogLine("afficheur « " + display + " » absent de la configuration : " +
                std::to_string(sets.size()) + " jeu(x) en attente ignoré(s)");
    }
}

// The workers must stop before the members go: listeners_, changeSeen_ and changeMutex_ are
// declared after workers_, so they are destroyed first, and the workers' callback uses them. After
// an explicit Stop() this is a second call, which Worker::Stop must accept.
Station::~Station() { Stop(); }

void Station::Start() {
    for (auto& w : workers_) w->Start();
}

void Station::Stop() {
    for (auto& w : workers_) w->Stop();
}

// Needs no lock: workers_ is filled in the constructor only, so the pointer stays valid as long as
// the station.
Worker* Station::Find(const std::string& display) const {
    for (const auto& w : workers_) {
        if (w->Display().id == display) return w.get();
    }
    return nullptr;
}

SetResult Station::Submit(const SubmitRequest& request) {
    Worker* w = Find(request.display);
    if (w == nullptr) {
        return {std::nullopt, Refuse(Refusal::UnknownDisplay, "unknown_display",
                                     "afficheur inconnu « " + request.display + " »")};
    }
    const PriceVerdict v = CheckPrices(request.prices, w->Display().pattern, request.force);
    if (v.kind == PriceVerdict::BadFormat) {
        return {std::nullopt, Refuse(Refusal::BadFormat, "bad_price", v.message, v.product)};
    }
    if (v.kind == PriceVerdict::Unsendable) {
        return {std::nullopt, Refuse(Refusal::Unsendable, "unsendable", v.message, v.product)};
    }
    PriceSet s;
    s.display = request.display;
    s.prices = request.prices;
    s.at = request.at;
    s.force = request.force;
    s.origin = request.origin;
    s.version = request.version;
    s.createdAt = s.updatedAt = clock_.Now();
    // Stored before the worker gets it, so that no set is sent that the journal does not know. If
    // the write fails, nothing has been queued and the caller is told.
    if (!journal_.AddSet(s, "reçu")) {
        LogLine("journal : " + journal_.LastError());
        return {std::nullopt, Refuse(Refusal::JournalError, "journal_error",
                                     "le journal ne peut pas être écrit : jeu non pris en compte")};
    }
    LogLine("afficheur " + s.display + " : jeu " + std::to_string(s.id) + " reçu (" +
            OriginName(s.origin) + ")");
    w->Add(s);
    Changed(s.display, s.id);
    return {s, {}};
}

SetResult Station::Cancel(std::int64_t setId) {
    const auto stored = journal_.Set(setId);
    if (!stored) {
        return {std::nullopt,
                Refuse(Refusal::UnknownSet, "unknown_set", "jeu de prix introuvable")};
    }
    PriceSet cancelled;
    Worker* w = Find(stored->display);
    // The worker alone decides whether it is still time to cancel. A set whose display has no
    // worker is refused like one already sent.
    const auto r = w ? w->Cancel(setId, &cancelled) : Worker::CancelResult::NotOpen;
    if (r == Worker::CancelResult::Cancelled) return {cancelled, {}};
    // Read again, because the worker may have changed the set since it was looked up above.
    return {journal_.Set(setId),
            Refuse(Refusal::AlreadySent, "already_sent",
                   "ce jeu a déjà été envoyé ou n'est plus en attente : il ne peut plus être "
                   "annulé")};
}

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
    ExchangeQuery q;
    q.setId = id;
    q.limit = 1000;
    return SetWithExchanges{std::move(*s), journal_.Exchanges(q)};
}

std::vector<ExchangeRecord> Station::Exchanges(const ExchangeQuery& query) {
    return journal_.Exchanges(query);
}

std::optional<PriceSet> Station::WaitSettled(std::int64_t id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(changeMutex_);
    for (;;) {
        // Read under the lock: a change written after this read is announced
        // only once we wait, so it cannot slip by.
        auto s = journal_.Set(id);
        if (!s || (s->state != SetState::Pending && s->state != SetState::Sending)) return s;
        // Any set's change wakes this, so the loop reads its own set again. The deadline is fixed
        // once, and wake-ups for other sets do not extend it.
        if (changeSeen_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return journal_.Set(id);
        }
    }
}

void Station::AddListener(std::function<void(const Change&)> listener) {
    std::lock_guard lock(changeMutex_);
    listeners_.push_back(std::move(listener));
}

// The change must already be in the journal when this is called, since WaitSettled reads it there.
// Listeners are copied and called without the lock, so that one of them may call AddListener or
// WaitSettled without a deadlock.
void Station::Changed(const std::string& display, std::int64_t setId) {
    std::vector<std::function<void(const Change&)>> listeners;
    {
        std::lock_guard lock(changeMutex_);
        changeSeen_.notify_all();
        listeners = listeners_;
    }
    const Change c{display, setId};
    for (const auto& l : listeners) l(c);
}

}  // namespace totem::agent
