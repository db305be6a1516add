#pragma once
// Head office's picture of the fleet, built from the retained messages of the
// tree, and the progress of one push. Pure: messages in, tables out.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/messages.h"
#include "fleet/topics.h"

namespace totem::fleet {

struct DisplayView {
    std::string display;
    std::string desiredVersion;  // empty when head office never set one
    std::optional<DesiredSet> desired;
    std::optional<Reported> reported;
};

struct StationView {
    std::string station;
    std::string presence;  // "online", "offline", or empty when never said
    std::vector<DisplayView> displays;
};

// Whether the sign shows what head office asked for (or nothing was asked).
bool ShowsDesired(const DisplayView& d);
bool StationInStep(const StationView& s);

class FleetView {
public:
    // Takes one message of the tree; an empty payload clears what it held.
    // Messages outside the tree, or that do not parse, are ignored.
    void Take(std::string_view topic, std::string_view payload);

    // Out-of-step stations first, then by name; displays by name.
    std::vector<StationView> Stations() const;

private:
    struct Station {
        std::string presence;
        std::map<std::string, DisplayView> displays;
    };
    std::map<std::string, Station> stations_;
};

// States after which a set's fate is known.
bool FinalState(std::string_view state);

struct PushTarget {
    std::string station;
    std::string display;
    std::optional<Reported> report;  // the latest report for our version
};

class PushTracker {
public:
    // `scheduled`: the set takes effect later, so a station that holds it as
    // pending has done all it can do now.
    PushTracker(const std::vector<std::string>& stations, std::string display, std::string version,
                bool scheduled);

    // Takes a reported message; reports of other versions are ignored.
    void Take(std::string_view topic, std::string_view payload);

    bool Settled(const PushTarget& t) const;
    bool Done() const;
    // Every station applied the set (or, for a scheduled one, holds it).
    bool Succeeded() const;
    const std::vector<PushTarget>& Targets() const { return targets_; }

private:
    std::vector<PushTarget> targets_;
    std::string display_;
    std::string version_;
    bool scheduled_;
};

}  // namespace totem::fleet
