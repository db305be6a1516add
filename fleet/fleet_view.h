#pragma once
// Head office's picture of the fleet, built from the retained messages of the
// tree, and the progress of one push. Pure: messages in, tables out.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/sign_state.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::fleet {

struct DisplayView {
    std::string display;
    std::string desiredVersion;  // empty when head office never set one
    std::optional<wire::DesiredSet> desired;
    std::optional<wire::Reported> reported;
};

struct StationView {
    std::string station;
    std::optional<wire::Presence> presence;  // empty when never said
    std::vector<DisplayView> displays;
};

SignState StateOf(const StationView& s, const DisplayView& d);
// Every sign of the station shows what head office asked (or nothing was asked).
bool StationInStep(const StationView& s);

class FleetView {
public:
    // Takes one message of the tree; an empty payload clears what it held.
    // Messages outside the tree, or that do not parse, are ignored.
    void Take(std::string_view topic, std::string_view payload);

    // Stations whose signs need attention first (écart, then refusals, then
    // what is under way...), then by name; displays by name.
    std::vector<StationView> Stations() const;

    // What the stations themselves said: a station is known once it has
    // said it is online or offline or reported a display; a display once
    // it was reported.
    std::vector<std::string> KnownStations() const;
    std::vector<std::string> ReportedDisplays(const std::string& station) const;
    std::vector<std::string> StationsReporting(const std::string& display) const;
    std::optional<wire::Presence> Presence(const std::string& station) const;

private:
    struct Station {
        std::optional<wire::Presence> presence;
        std::map<std::string, DisplayView> displays;
    };
    std::map<std::string, Station> stations_;
};

struct PushTarget {
    std::string station;
    std::optional<wire::Reported> report;  // the latest report for our version
    std::optional<wire::Presence> presence;
    std::string refusal;  // the broker refused our set (its access list)
};

class PushTracker {
public:
    // `scheduled`: the set takes effect later, so a station that holds it as
    // pending has done all it can do now.
    PushTracker(const std::vector<std::string>& stations, std::string display, std::string version,
                bool scheduled);

    // Takes a reported or status message; reports of other versions, other
    // displays or other stations are ignored.
    void Take(std::string_view topic, std::string_view payload);
    void Refused(const std::string& station, const std::string& reason);

    // `final`: the push has stopped waiting.
    SignState StateOf(const PushTarget& t, bool final) const;
    bool Settled(const PushTarget& t) const;
    bool Done() const;
    // Every station applied the set (or, for a scheduled one, holds it).
    bool Succeeded() const;
    const std::vector<PushTarget>& Targets() const { return targets_; }
    const std::string& Display() const { return display_; }

private:
    PushTarget* Find(const std::string& station);
    std::vector<PushTarget> targets_;  // by station name
    std::string display_;
    std::string version_;
    bool scheduled_;
};

}  // namespace totem::fleet
