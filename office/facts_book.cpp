/*
 * Keeps one StationFacts per station and folds each incoming fact into it, telling the caller
 * whether anything changed. Take handles presence, reports and foreign sets, while TakeHead
 * handles journal heads and SetWanted what head office wants. Repeats leave the held entry alone,
 * so the times in it remain those of the first message. Nothing here locks; the caller must keep
 * calls from overlapping.
 */
#include "office/facts_book.h"

#include <algorithm>

namespace totem::office {
namespace {

// The pointer leads into the vector and is good only until an item is added or erased.
template <typename T>
T* ByDisplay(std::vector<T>& items, const std::string& display) {
    auto it =
        std::find_if(items.begin(), items.end(), [&](const T& i) { return i.display == display; });
    return it == items.end() ? nullptr : &*it;
}

template <typename T>
bool Erase(std::vector<T>& items, const std::string& display) {
    const auto before = items.size();
    std::erase_if(items, [&](const T& i) { return i.display == display; });
    return items.size() != before;
}

}  // namespace

// What the store keeps of a report: the station's offsets are not news.
bool SameReport(const DisplayReport& a, const DisplayReport& b) {
    // A field left out of this comparison can change without the held report being replaced, so a
    // new field that matters must be added here.
    return a.display == b.display && a.said.version == b.said.version &&
           a.said.state == b.said.state && a.said.shown == b.said.shown &&
           a.ShownSince() == b.ShownSince() && a.RetryAt() == b.RetryAt() &&
           a.message == b.message && a.said.shownVersion == b.said.shownVersion;
}

void FactsBook::Seed(StationFacts station) {
    // Copied first, because the move on the next line takes the station's id along with the rest.
    // An entry already held under that id is replaced whole.
    std::string name = station.station;
    stations_[name] = std::move(station);
}

bool FactsBook::Take(const FleetFact& fact) {
    // A station seen for the first time is news in itself, whatever the fact says; hence the
    // returns of `added` below.
    auto [it, added] = stations_.try_emplace(fact.station);
    StationFacts& s = it->second;
    if (added) s.station = fact.station;
    switch (fact.kind) {
        case FleetFact::Status:
            // The same presence again returns before the time is touched, so presenceSince still
            // tells when it began.
            if (!added && s.presence == fact.presence) return false;
            s.presence = fact.presence;
            s.presenceSince = fact.presence ? std::optional(fact.at) : std::nullopt;
            return true;
        case FleetFact::Report: {
            bool news = s.name != fact.stationName;
            s.name = fact.stationName;
            // The market moves on only when it differs, so marketBefore holds the last different
            // one and LargestMove has something to compare. On a first report marketBefore is left
            // empty.
            if (s.market != fact.market) {
                s.marketBefore = std::move(s.market);
                s.market = fact.market;
                s.marketSince = fact.at;
                news = true;
            }
            DisplayReport* held = ByDisplay(s.reports, fact.display);
            // The held report keeps its first receipt time. A new name or market is still news,
            // even with the sign unchanged.
            if (held != nullptr && SameReport(*held, *fact.report)) return added || news;
            if (held != nullptr)
                *held = *fact.report;
            else
                s.reports.push_back(*fact.report);
            return true;
        }
        case FleetFact::Wanted: {  // a foreign set: the same one again is no news
            WantedSet* held = ByDisplay(s.foreign, fact.display);
            // Only the version is compared, so a foreign set seen again keeps the details and time
            // first held.
            if (held != nullptr && held->set.version == fact.wanted->set.version) return added;
            if (held != nullptr)
                *held = *fact.wanted;
            else
                s.foreign.push_back(*fact.wanted);
            return true;
        }
        case FleetFact::ReportCleared: return Erase(s.reports, fact.display) || added;
        case FleetFact::Head: return added;  // TakeHead's
        case FleetFact::WantedCleared: return added;
    }
    return added;
}

std::optional<fleet::HeadVerdict> FactsBook::TakeHead(const std::string& station,
                                                      const wire::JournalReported& head,
                                                      Instant at) {
    StationFacts& s = stations_[station];
    if (s.station.empty()) s.station = station;
    const auto& kept = s.journalHead;
    if (kept && kept->place == head.place && kept->head == head.head && kept->key == head.key &&
        kept->intact == head.intact)
        return std::nullopt;  // said again, an altered chain included
    // Checked against the head kept so far, which then moves on even after an alarm: the next
    // report is compared with this head, not the one before the alarm.
    const fleet::HeadVerdict v = fleet::CheckHead(kept, head);
    if (v == fleet::HeadVerdict::Same) return std::nullopt;
    s.journalHead = head;
    // A later verdict without alarm leaves the mark in place; a later alarm overwrites both the
    // mark and its time.
    if (fleet::HeadAlarm(v)) {
        s.journalMark = v;
        s.journalMarkSince = at;
    }
    return v;
}

void FactsBook::AcceptJournal(const std::string& station) {
    const auto it = stations_.find(station);
    if (it == stations_.end()) return;
    it->second.journalMark.reset();
    it->second.journalMarkSince.reset();
}

// A station not heard from yet gets an entry, so its group can be set before its first message.
void FactsBook::SetGroup(const std::string& station, const std::string& group) {
    auto [it, added] = stations_.try_emplace(station);
    if (added) it->second.station = station;
    it->second.group = group;
}

void FactsBook::SetWanted(const std::string& station, const WantedSet& wanted) {
    auto [it, added] = stations_.try_emplace(station);
    if (added) it->second.station = station;
    // One wanted set per display: a new one replaces the old, and sets for other displays stay.
    if (WantedSet* held = ByDisplay(it->second.wanted, wanted.display))
        *held = wanted;
    else
        it->second.wanted.push_back(wanted);
}

void FactsBook::ClearForeign(const std::string& station, const std::string& display) {
    const auto it = stations_.find(station);
    if (it != stations_.end()) Erase(it->second.foreign, display);
}

// The pointer leads into the map, where adding other stations does not move it, but later calls
// can change what it shows.
const StationFacts* FactsBook::Find(const std::string& station) const {
    const auto it = stations_.find(station);
    return it == stations_.end() ? nullptr : &it->second;
}

std::vector<StationFacts> FactsBook::Snapshot() const {
    std::vector<StationFacts> out;
    out.reserve(stations_.size());
    for (const auto& [name, s] : stations_) out.push_back(s);
    return out;
}

}  // namespace totem::office
