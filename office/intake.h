#pragma once
// What head office takes from one station, bounded whatever the station
// sends: so many displays, so many reports a minute (the newest of each
// display waits for its turn, the ones it replaces are dropped), so many
// audit rows an hour (beyond, counted in one summary row). Pure: the
// clocks are passed in.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "office/report_adapter.h"

namespace totem::office {

struct IntakeLimits {
    std::size_t maxDisplays = 16;
    int reportsPerMinute = 60;
    int auditRowsPerHour = 600;
};

class StationIntake {
public:
    using Clock = std::chrono::steady_clock;
    explicit StationIntake(IntakeLimits limits) : limits_(limits) {}

    // The displays the store already knows.
    void Seed(const std::string& station, const std::vector<std::string>& displays);
    // What of `fact` to take now: itself, or nothing (a display past the
    // limit, or a report held for its turn).
    std::optional<FleetFact> Admit(FleetFact fact, Clock::time_point now);
    // The held reports whose turn came.
    std::vector<FleetFact> Due(Clock::time_point now);
    // When the next held report is due; nullopt when none is held.
    std::optional<Clock::time_point> NextDue() const;
    // Displays refused since the last call, one line per station.
    std::vector<std::string> TakeRefusals();

private:
    struct Station {
        std::string name;
        std::set<std::string> displays;
        double tokens = 0;
        std::optional<Clock::time_point> filledAt;
        std::map<std::string, FleetFact> held;  // by display, the newest
        bool refusedSaid = false;
    };
    bool Spend(Station& s, Clock::time_point now);

    const IntakeLimits limits_;
    std::map<std::string, Station> stations_;
    // The stations with a report held: what Due and NextDue look at, so a
    // batch costs what is held, not the whole fleet.
    std::set<std::string> holding_;
    std::vector<std::string> refusals_;
};

// How the audit row of a station's message is written this hour.
struct AuditTurn {
    bool write = true;          // the row itself
    bool limitReached = false;  // write the row saying the next are counted
    // Rows left out in an earlier hour, to say before this one.
    std::int64_t leftOut = 0;
    Instant leftOutHour{};
};

class AuditBudget {
public:
    explicit AuditBudget(int rowsPerHour) : rowsPerHour_(rowsPerHour) {}
    AuditTurn Take(const std::string& station, Instant at);
    int RowsPerHour() const { return rowsPerHour_; }

private:
    struct Hour {
        std::int64_t index = 0;
        int written = 0;
        std::int64_t leftOut = 0;
    };
    int rowsPerHour_;
    std::map<std::string, Hour> hours_;
};

}  // namespace totem::office
