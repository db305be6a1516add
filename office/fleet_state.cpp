/*
 * Holds the live state of the fleet behind one mutex: the facts book, what the broker holds, what
 * was sent and when, the board lines and the active alerts. Take sorts incoming facts into news
 * and repeats, Published records what head office wants, and Unheld compares the two to list the
 * sets to send again. Changes set dirty_, and Rebuild remakes the lines when they are next asked
 * for. SettleForeign, JournalNews and Rebuild take no lock themselves and must run under their
 * caller's.
 */
#include "office/fleet_state.h"

#include <algorithm>
#include <set>

namespace totem::office {
namespace {

// The board is built again at most this often while nothing changes: its
// lateness and offline times move with the clock alone.
constexpr auto kBoardFreshness = std::chrono::seconds(1);

}  // namespace

FleetState::FleetState(BoardSettings board, AlertSettings alerts)
    : boardSettings_(board), alertSettings_(alerts) {}

// The earlier alerts are what the first CheckAlerts compares with, so those still active are not
// raised anew. The published versions let Take recognise head office's own sets when the broker
// repeats them.
void FleetState::Seed(std::vector<StationFacts> stations, std::vector<Alert> alerts,
                      const std::vector<std::string>& published) {
    std::lock_guard lock(mutex_);
    for (auto& s : stations) book_.Seed(std::move(s));
    alerts_ = std::move(alerts);
    published_.insert(published.begin(), published.end());
    dirty_ = true;
}

// Returns, in order, only the facts that changed something, with a Head fact added after a report
// whose journal head is news.
std::vector<FleetFact> FleetState::Take(const std::vector<FleetFact>& facts) {
    std::lock_guard lock(mutex_);
    std::vector<FleetFact> changed;
    for (const auto& f : facts) {
        const std::string key = Key(f.station, f.display);
        bool news = false;
        switch (f.kind) {
            case FleetFact::Wanted: {
                const auto held = brokerVersions_.find(key);
                // Seen again on a new connection, it is no news; over
                // another set, it is.
                const bool replaced =
                    held != brokerVersions_.end() && held->second != f.wanted->set.version;
                // Recorded for head office's own sets too, before the break below: Unheld and
                // SettleForeign learn from this that the broker holds them.
                brokerVersions_[key] = f.wanted->set.version;
                // One of head office's own: held, or an older one that the
                // next reconciliation replaces.
                if (published_.count(f.wanted->set.version)) break;
                // Anyone else's is reported and never taken for what head
                // office wants; head office's own set goes back at once.
                lastSent_.erase(key);
                // Take comes first in the condition so that the book is updated even when
                // `replaced` is already true.
                news = book_.Take(f) || replaced;
                break;
            }
            case FleetFact::WantedCleared:
                // News if the broker was known to hold a set here. With the version gone, Unheld
                // treats the display as lacking its set.
                news = brokerVersions_.erase(key) > 0;
                news = book_.Take(f) || news;
                break;
            default: news = book_.Take(f); break;
        }
        if (news) changed.push_back(f);
        // Asked whether or not the report was news: a sign can stay the same while its journal
        // moves on.
        if (auto head = JournalNews(f)) changed.push_back(std::move(*head));
        if (f.kind == FleetFact::Wanted || f.kind == FleetFact::Report)
            dirty_ = SettleForeign(f.station, f.display) || dirty_;
    }
    if (!changed.empty()) dirty_ = true;
    return changed;
}

// Runs after both broker sets and reports, since either can be the last piece to arrive. True
// means the mark was cleared and the board must be rebuilt.
bool FleetState::SettleForeign(const std::string& station, const std::string& display) {
    const StationFacts* s = book_.Find(station);
    if (s == nullptr) return false;
    const auto byDisplay = [&](const auto& items) -> decltype(&items.front()) {
        for (const auto& i : items)
            if (i.display == display) return &i;
        return nullptr;
    };
    const WantedSet* wanted = byDisplay(s->wanted);
    const DisplayReport* report = byDisplay(s->reports);
    if (byDisplay(s->foreign) == nullptr || wanted == nullptr || report == nullptr) return false;
    // Over once the broker holds head office's set again and the sign shows it.
    const auto held = brokerVersions_.find(Key(station, display));
    // All three must name the wanted version: the broker's set, the set the report answers, and
    // the one it shows. If the broker holds H again while the sign still shows X, the foreign mark
    // stays.
    if (held == brokerVersions_.end() || held->second != wanted->set.version ||
        report->said.version != wanted->set.version ||
        report->said.shownVersion != wanted->set.version)
        return false;
    book_.ClearForeign(station, display);
    return true;
}

std::optional<FleetFact> FleetState::JournalNews(const FleetFact& f) {
    if (f.kind != FleetFact::Report || !f.journal) return std::nullopt;
    const StationFacts* before = book_.Find(f.station);
    // Read before TakeHead, which may set the mark itself; read after it, a first alarm would look
    // like a repeated one.
    const bool marked = before != nullptr && before->journalMark;
    const auto head = book_.TakeHead(f.station, *f.journal, f.at);
    if (!head) return std::nullopt;
    // The copy keeps the station, display and time of the report but drops its content, so it
    // tells only of the journal.
    FleetFact h = f;
    h.kind = FleetFact::Head;
    h.report.reset();
    h.head = head;
    // The first alarm is written whatever the hour has used; the next ones,
    // until an admin accepts the journal, within the station's rows.
    h.newAlarm = fleet::HeadAlarm(*head) && !marked;
    return h;
}

void FleetState::SetGroup(const std::string& station, const std::string& group) {
    std::lock_guard lock(mutex_);
    book_.SetGroup(station, group);
    dirty_ = true;
}

void FleetState::AcceptJournal(const std::string& station, std::optional<Instant> since) {
    std::lock_guard lock(mutex_);
    const StationFacts* s = book_.Find(station);
    // `since` names the alarm being accepted. If a newer one has changed the time, nothing is
    // cleared and that alarm stays to be looked at.
    if (s == nullptr || s->journalMarkSince != since) return;  // another alarm meanwhile
    book_.AcceptJournal(station);
    dirty_ = true;
}

void FleetState::Published(const std::vector<std::string>& stations, const WantedSet& wanted) {
    std::lock_guard lock(mutex_);
    // Recorded so that the set, when it comes back from the broker, is taken for head office's own
    // and not for a foreign one.
    published_.insert(wanted.set.version);
    for (const auto& s : stations) {
        book_.SetWanted(s, wanted);
        lastSent_[Key(s, wanted.display)] = Clock::now();  // sent right after this
    }
    dirty_ = true;
}

// With both maps empty, Unheld lists every wanted set, without waiting, until the broker shows it
// holds them.
void FleetState::ForgetBrokerSets() {
    std::lock_guard lock(mutex_);
    brokerVersions_.clear();
    lastSent_.clear();
}

// Lists the wanted sets the broker is not known to hold. `all` skips the wait between sendings but
// not the check of what is held. With `again` at 30 seconds, a set sent 10 seconds ago is left out
// and one sent 30 seconds ago is listed.
std::vector<std::pair<std::string, WantedSet>> FleetState::Unheld(bool all, Clock::duration again,
                                                                  Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, WantedSet>> out;
    book_.ForEach([&](const StationFacts& s) {
        for (const auto& w : s.wanted) {
            const std::string key = Key(s.station, w.display);
            const auto held = brokerVersions_.find(key);
            if (held != brokerVersions_.end() && held->second == w.set.version) continue;
            const auto sent = lastSent_.find(key);
            if (!all && sent != lastSent_.end() && now - sent->second < again) continue;
            // Noted as sent as soon as it is listed, so the caller has to send what it gets;
            // otherwise the set waits out `again` before it is listed anew.
            lastSent_[key] = now;
            out.emplace_back(s.station, w);
        }
    });
    return out;
}

void FleetState::Rebuild(Instant now) {
    const auto steady = Clock::now();
    // `now` judges the signs, while Clock measures the age of the lines. A query soon after a
    // rebuild can thus get lines judged at a slightly earlier instant.
    if (!dirty_ && steady - builtAt_ < kBoardFreshness) return;
    lines_.clear();
    lines_.reserve(book_.Size());
    book_.ForEach(
        [&](const StationFacts& s) { lines_.push_back(LineFor(s, now, boardSettings_)); });
    dirty_ = false;
    builtAt_ = steady;
}

BoardPage FleetState::Query(const BoardQuery& query, Instant now) {
    std::lock_guard lock(mutex_);
    Rebuild(now);
    // The page holds copies of its lines, so it stays good after the lock is released and the
    // lines are rebuilt.
    return QueryBoard(lines_, query);
}

std::optional<StationFacts> FleetState::Station(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const StationFacts* s = book_.Find(name);
    if (s == nullptr) return std::nullopt;
    return *s;
}

// Worked out afresh rather than taken from the kept lines, so it can be slightly ahead of the
// board.
std::optional<BoardLine> FleetState::Line(const std::string& name, Instant now) {
    std::lock_guard lock(mutex_);
    const StationFacts* s = book_.Find(name);
    if (s == nullptr) return std::nullopt;
    return LineFor(*s, now, boardSettings_);
}

std::vector<KnownStation> FleetState::Known() const {
    std::lock_guard lock(mutex_);
    std::vector<KnownStation> out;
    out.reserve(book_.Size());
    book_.ForEach([&](const StationFacts& s) {
        KnownStation k{s.station, s.group, {}};
        // Displays come from reports alone: one that has a wanted set but has not reported is not
        // listed.
        for (const auto& r : s.reports) k.displays.push_back(r.display);
        out.push_back(std::move(k));
    });
    return out;
}

std::vector<std::string> FleetState::Groups() const {
    std::lock_guard lock(mutex_);
    // The set removes duplicates and sorts the names; stations without a group add nothing.
    std::set<std::string> groups;
    book_.ForEach([&](const StationFacts& s) {
        if (!s.group.empty()) groups.insert(s.group);
    });
    return {groups.begin(), groups.end()};
}

// One entry per name asked for, in the same order. An unknown station, or one without a report for
// this display, keeps `shown` empty.
std::vector<SignShown> FleetState::Signs(const std::vector<std::string>& stations,
                                         const std::string& display) const {
    std::lock_guard lock(mutex_);
    std::vector<SignShown> out;
    out.reserve(stations.size());
    for (const auto& name : stations) {
        SignShown sign{name, display, std::nullopt};
        if (const StationFacts* s = book_.Find(name)) {
            for (const auto& r : s->reports)
                if (r.display == display) sign.shown = r.said.shown;
        }
        out.push_back(std::move(sign));
    }
    return out;
}

AlertChanges FleetState::CheckAlerts(Instant now) {
    std::lock_guard lock(mutex_);
    dirty_ = true;  // the clock moved: lateness and absences with it
    Rebuild(now);
    auto active = ActiveAlerts(lines_, now, alertSettings_);
    // Compared before the old alerts are replaced, so each change is returned by one call only;
    // the caller must act on it then.
    AlertChanges changes = DiffAlerts(alerts_, active);
    alerts_ = std::move(active);
    return changes;
}

std::vector<Alert> FleetState::Alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}

}  // namespace totem::office
