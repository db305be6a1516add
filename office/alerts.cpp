/*
 * Turns the board's lines into the alerts that hold at a given moment, then compares two such
 * lists to find what started and what ended. ActiveAlerts keeps no memory between calls: it
 * rebuilds the whole list from the lines, and the caller hands the earlier list and the new one to
 * DiffAlerts. The two lists are matched through Alert::Key, so the wording and the start time of
 * an alert can change without it counting as a new one.
 */
#include "office/alerts.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace totem::office {
namespace {

std::string Summary(AlertKind kind, const std::string& station, const std::string& display) {
    const std::string where = display.empty() ? station : station + " / " + display;
    switch (kind) {
        case AlertKind::Offline:
            return where + " : station " + wire::PresenceWords(wire::Presence::Offline);
        case AlertKind::NotConverged: return where + " : prix du siège pas encore affichés";
        case AlertKind::Ecart:
            return where + " : l'afficheur montre d'autres prix que ceux du siège";
        case AlertKind::Refused: return where + " : la station a refusé les prix du siège";
        case AlertKind::Foreign: return where + " : consigne publiée sans le siège sur le courtier";
        // These kinds need a verdict or a percentage that is not passed in here, so ActiveAlerts
        // composes their text itself; asked for one of them, this gives only the place.
        case AlertKind::JournalAltered:
        case AlertKind::JournalReplaced:
        case AlertKind::KeyChanged:
        case AlertKind::FarFromMedian:
        case AlertKind::MedianMoved: break;
    }
    return where;
}

// « +3,2 % », « −0,8 % »: a share as people read it, to a tenth.
std::string PercentWords(double share) {
    // Works in tenths of a percent: a share of 0.032 gives 32, written as 3 and 2 around the
    // comma, and -0.008 gives 8, so "0,8" after the minus sign.
    const long tenths = std::lround(std::abs(share) * 1000);
    // The sign is chosen after rounding, so a share of -0.0004 reads "0,0" and carries no minus.
    const char* sign = tenths == 0 ? "" : share > 0 ? "+" : "\u2212";
    return sign + std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + "\u00a0%";
}

}  // namespace

// AlertNamed reads these names back, and Key is built on them, so each must stay distinct from the
// others.
const char* AlertName(AlertKind kind) {
    switch (kind) {
        case AlertKind::Offline: return "StationHorsLigne";
        case AlertKind::NotConverged: return "PrixNonAppliques";
        case AlertKind::Ecart: return "AfficheurEnEcart";
        case AlertKind::Refused: return "PrixRefuses";
        case AlertKind::Foreign: return "ConsigneEtrangere";
        case AlertKind::JournalAltered: return "JournalAltere";
        case AlertKind::JournalReplaced: return "JournalRemplace";
        case AlertKind::KeyChanged: return "CleChangee";
        case AlertKind::FarFromMedian: return "EcartMoyenneLocale";
        case AlertKind::MedianMoved: return "MoyenneLocaleBouge";
    }
    return "?";
}

// Searches kAlertKinds, so a kind left out of that array can be named but not parsed. The match is
// exact, case included.
std::optional<AlertKind> AlertNamed(std::string_view name) {
    for (AlertKind k : kAlertKinds) {
        if (name == AlertName(k)) return k;
    }
    return std::nullopt;
}

// Group, since and summary stay out of the key: a gap going from 5,1 % to 6,0 % changes the
// summary, yet remains the same alert and does not fire again. The newlines keep the three parts
// apart, so that "a" with "bc" differs from "ab" with "c".
std::string Alert::Key() const {
    return std::string(AlertName(kind)) + '\n' + station + '\n' + display;
}

// Only offlineAfter is read from the settings; lateness and the median flags arrive already
// decided in the lines. The order of the result follows the lines.
std::vector<Alert> ActiveAlerts(const std::vector<BoardLine>& lines, Instant now,
                                const AlertSettings& settings) {
    std::vector<Alert> out;
    auto add = [&](AlertKind kind, const BoardLine& line, const std::string& display,
                   std::optional<Instant> since) {
        out.push_back(
            {kind, line.station, display, line.group, since, Summary(kind, line.station, display)});
    };
    for (const auto& line : lines) {
        // Whether or not the station is there: the broker holds it for when
        // it comes back.
        for (const auto& d : line.displays) {
            if (d.foreign) add(AlertKind::Foreign, line, d.display, d.foreign->publishedAt);
        }
        // Whether the station is there or not: what it said stays said.
        if (line.journal) {
            // Any verdict other than Replaced and KeyChanged counts as an altered journal, so a
            // verdict added to the enum lands there unless it is given its own case.
            const AlertKind kind =
                *line.journal == fleet::HeadVerdict::Replaced     ? AlertKind::JournalReplaced
                : *line.journal == fleet::HeadVerdict::KeyChanged ? AlertKind::KeyChanged
                                                                  : AlertKind::JournalAltered;
            out.push_back({kind, line.station, "", line.group, line.journalSince,
                           line.station + " : « " + fleet::HeadWords(*line.journal) + " »"});
        }
        // What the station last said of its market stays said while it is away.
        if (line.farFromMedian)
            out.push_back({AlertKind::FarFromMedian, line.station, "", line.group, line.gapSince,
                           line.station + " : écart à la moyenne locale, " +
                               kProducts[line.gap->product].label + " " +
                               PercentWords(line.gap->Share())});
        // The flag must come with its value: medianMove is dereferenced here without a test, as
        // gap is for farFromMedian above.
        if (line.medianMoved)
            out.push_back({AlertKind::MedianMoved, line.station, "", line.group, line.gapSince,
                           line.station + " : la moyenne locale a bougé, " +
                               kProducts[line.medianMove->product].label + " " +
                               PercentWords(line.medianMove->Share())});
        // Any presence but Online takes this branch. The comparison is strict: with ten minutes
        // allowed, a station away for exactly ten minutes is not yet reported.
        if (line.presence != Presence::Online) {
            // A station never seen has no time to count from: the board
            // shows it, and it alerts once it has been seen and gone.
            if (line.presenceSince && now - *line.presenceSince > settings.offlineAfter)
                add(AlertKind::Offline, line, "", line.presenceSince);
            // What the signs last showed is not judged while the station is away, so their
            // Refused, Ecart and NotConverged alerts leave the list at once, even before Offline
            // joins it.
            continue;
        }
        for (const auto& d : line.displays) {
            // One state per display means at most one alert from this switch, beside a possible
            // Foreign one from above.
            switch (d.state) {
                case SignState::Rejected: add(AlertKind::Refused, line, d.display, d.since); break;
                case SignState::Drift: add(AlertKind::Ecart, line, d.display, d.since); break;
                case SignState::Failed:
                    add(AlertKind::NotConverged, line, d.display, d.since);
                    break;
                case SignState::Pending:
                case SignState::NoAnswer:
                    // Waiting is normal for a while, so these two states count only once the board
                    // marks the display late, whereas Failed above alerts without that delay.
                    if (d.late) add(AlertKind::NotConverged, line, d.display, d.since);
                    break;
                case SignState::Offline:
                case SignState::InStep:
                case SignState::NoDesired: break;
            }
        }
    }
    return out;
}

// An empty earlier list makes everything in the new one fire.
AlertChanges DiffAlerts(const std::vector<Alert>& before, const std::vector<Alert>& now) {
    std::set<std::string> was, is;
    for (const auto& a : before) was.insert(a.Key());
    for (const auto& a : now) is.insert(a.Key());
    AlertChanges c;
    for (const auto& a : now) {
        if (!was.count(a.Key())) c.fired.push_back(a);
    }
    // A resolved alert is copied from the earlier list, so it keeps the since and the summary it
    // last had.
    for (const auto& a : before) {
        if (!is.count(a.Key())) c.resolved.push_back(a);
    }
    return c;
}

}  // namespace totem::office
