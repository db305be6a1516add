#pragma once
// When head office should be told: decided from the board's lines, so the
// board and the alerts never disagree. Pure.
#include <chrono>
#include <string>
#include <vector>

#include "office/board.h"

namespace totem::office {

enum class AlertKind {
    Offline,       // the station has been away longer than offline_after
    NotConverged,  // a published set is not on the sign within converge_within
    Ecart,         // the sign shows something other than what head office wants
    Refused,       // the station refused head office's set
    Foreign,       // a desired set on the broker that head office did not publish
    // The station's journal no longer leads to the head head office kept.
    JournalAltered,
    JournalReplaced,
    KeyChanged,
    // The station's shown price is far from the local median.
    FarFromMedian,
    // A local median moved by more than a set share since the report before.
    MedianMoved,
};
inline constexpr AlertKind kAlertKinds[] = {AlertKind::Offline,         AlertKind::NotConverged,
                                            AlertKind::Ecart,           AlertKind::Refused,
                                            AlertKind::Foreign,         AlertKind::JournalAltered,
                                            AlertKind::JournalReplaced, AlertKind::KeyChanged,
                                            AlertKind::FarFromMedian,   AlertKind::MedianMoved};

// "StationHorsLigne"...: the alert's name in the webhook and on /metrics.
const char* AlertName(AlertKind kind);
std::optional<AlertKind> AlertNamed(std::string_view name);

struct AlertSettings {
    std::chrono::seconds offlineAfter{std::chrono::minutes(10)};
    std::chrono::seconds convergeWithin{std::chrono::minutes(5)};
    // As the board's (BoardSettings::gapToMedian).
    double gapToMedian = 0.05;
    double medianMove = 0.02;  // BoardSettings::medianMove
};

struct Alert {
    AlertKind kind = AlertKind::Offline;
    std::string station;
    std::string display;  // empty for the station's own alerts
    std::string group;
    std::optional<Instant> since;
    std::string summary;  // French, for whoever receives it

    // Two alerts are the same alert when these are.
    std::string Key() const;
};

// Lines built with BoardSettings{settings.convergeWithin}; by station,
// display and kind.
std::vector<Alert> ActiveAlerts(const std::vector<BoardLine>& lines, Instant now,
                                const AlertSettings& settings);

struct AlertChanges {
    std::vector<Alert> fired;
    std::vector<Alert> resolved;
    bool Empty() const { return fired.empty() && resolved.empty(); }
};

AlertChanges DiffAlerts(const std::vector<Alert>& before, const std::vector<Alert>& now);

}  // namespace totem::office
