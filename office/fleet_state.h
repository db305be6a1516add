#pragma once
// What head office knows of the fleet now, shared by the thread that
// follows the broker and the page's handlers: every station's facts, the
// board built from them, the active alerts, and which of head office's sets
// the broker holds. Thread-safe: one lock, never held across a file or a
// socket.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "office/alerts.h"
#include "office/board.h"
#include "office/facts_book.h"
#include "office/impact.h"
#include "office/targets.h"

namespace totem::office {

class FleetState {
public:
    using Clock = std::chrono::steady_clock;
    FleetState(BoardSettings board, AlertSettings alerts);

    // What the store kept, the alerts it kept active, and every version
    // head office published.
    void Seed(std::vector<StationFacts> stations, std::vector<Alert> alerts,
              const std::vector<std::string>& published = {});
    // The facts that changed what is known, for the store. A desired set on
    // the broker changes what head office wants never: one head office did
    // not publish comes back as a Wanted fact (foreign, to report), and its
    // own set is then due again at once.
    std::vector<FleetFact> Take(const std::vector<FleetFact>& facts);
    void SetGroup(const std::string& station, const std::string& group);
    // Clears the journal's mark when it is still the one raised at `since`.
    void AcceptJournal(const std::string& station, std::optional<Instant> since);
    // Head office's own publication, before the broker echoes it.
    void Published(const std::vector<std::string>& stations, const WantedSet& wanted);

    // A new connection to the broker: what it holds is learnt again from
    // its retained messages.
    void ForgetBrokerSets();
    // Head office's sets that the broker does not hold (none, an older one
    // of head office's, or a foreign one): every one with
    // `all`, else those not sent in the last `again` (nor ever). Marked sent.
    std::vector<std::pair<std::string, WantedSet>> Unheld(bool all, Clock::duration again,
                                                          Clock::time_point now);

    BoardPage Query(const BoardQuery& query, Instant now);
    std::optional<StationFacts> Station(const std::string& name) const;
    std::optional<BoardLine> Line(const std::string& name, Instant now);
    std::vector<KnownStation> Known() const;
    std::vector<std::string> Groups() const;
    // What each station's `display` shows, for the impact of a set.
    std::vector<SignShown> Signs(const std::vector<std::string>& stations,
                                 const std::string& display) const;

    // The alerts now, and how they changed since the last check.
    AlertChanges CheckAlerts(Instant now);
    std::vector<Alert> Alerts() const;

private:
    void Rebuild(Instant now);  // with the lock held
    // Clears a display's foreign set once head office's is back on the broker
    // and on the sign; true when it did. With the lock held.
    bool SettleForeign(const std::string& station, const std::string& display);
    // A report's journal head, as a fact of its own when it is news.
    std::optional<FleetFact> JournalNews(const FleetFact& f);
    static std::string Key(const std::string& station, const std::string& display) {
        return station + '\n' + display;
    }

    const BoardSettings boardSettings_;
    const AlertSettings alertSettings_;
    mutable std::mutex mutex_;
    FactsBook book_;
    std::vector<BoardLine> lines_;
    bool dirty_ = true;
    Clock::time_point builtAt_{};
    std::vector<Alert> alerts_;
    std::map<std::string, std::string> brokerVersions_;  // station\ndisplay → version
    std::map<std::string, Clock::time_point> lastSent_;  // station\ndisplay → when
    std::set<std::string> published_;                    // every version head office gave
};

}  // namespace totem::office
