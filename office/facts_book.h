#pragma once
// What head office holds of every station, updated one message at a time.
// A message that says again what is known (a retained message seen on each
// new connection) changes nothing, so its times stay those of the first.
// What head office wants is set by its own publications alone; a desired set
// from the broker comes in only as a foreign one (FleetState decides which).
#include <map>
#include <string>
#include <vector>

#include "office/report_adapter.h"

namespace totem::office {

class FactsBook {
public:
    // What the store kept, before the broker says anything.
    void Seed(StationFacts station);
    // True when the fact changed what the book holds.
    bool Take(const FleetFact& fact);
    void SetGroup(const std::string& station, const std::string& group);
    // Head office's publication: what it wants from now on.
    void SetWanted(const std::string& station, const WantedSet& wanted);
    void ClearForeign(const std::string& station, const std::string& display);
    // Head office takes the station's journal as it now is: its mark goes,
    // and the head kept is where the next reports are checked from.
    void AcceptJournal(const std::string& station);
    // A report's journal head against the one kept: the verdict when it is
    // news (the head kept moves on, an alarm marks the station), nullopt
    // when it says what is known.
    std::optional<fleet::HeadVerdict> TakeHead(const std::string& station,
                                               const wire::JournalReported& head, Instant at);

    const StationFacts* Find(const std::string& station) const;
    std::vector<StationFacts> Snapshot() const;  // by station name
    // Every station by name, without a copy.
    template <typename F>
    void ForEach(F&& take) const {
        for (const auto& [name, s] : stations_) take(s);
    }
    std::size_t Size() const { return stations_.size(); }

private:
    std::map<std::string, StationFacts> stations_;
};

// Equal but for when they were received.
bool SameReport(const DisplayReport& a, const DisplayReport& b);

}  // namespace totem::office
