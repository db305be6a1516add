/*
 * Bounds what each station can make head office process. A display's fact passes the display
 * limit, then needs a token from its station's bucket; without one it is held, the newest per
 * display, until Due finds a token for it. Other facts pass straight through. The audit budget is
 * separate and counts rows per station and clock hour.
 */
#include "office/intake.h"

#include <algorithm>

namespace totem::office {
namespace {

bool OfDisplay(const FleetFact& f) {
    return f.kind == FleetFact::Report || f.kind == FleetFact::ReportCleared;
}

}  // namespace

void StationIntake::Seed(const std::string& station, const std::vector<std::string>& displays) {
    auto& s = stations_[station];
    s.displays.insert(displays.begin(), displays.end());
}

// A bucket of a minute's reports, filled again at that pace: a station's
// burst after a push passes, a flood waits.
bool StationIntake::Spend(Station& s, Clock::time_point now) {
    const double full = limits_.reportsPerMinute;
    if (!s.filledAt) {
        s.tokens = full;
    } else {
        const std::chrono::duration<double> waited = now - *s.filledAt;
        s.tokens = std::min(full, s.tokens + waited.count() * full / 60.0);
    }
    // Moved forward even when no token can be spent, because the waiting time has already been
    // credited and would otherwise count twice. At 60 a minute, half a second adds half a token.
    s.filledAt = now;
    if (s.tokens < 1) return false;
    s.tokens -= 1;
    return true;
}

std::optional<FleetFact> StationIntake::Admit(FleetFact fact, Clock::time_point now) {
    if (!OfDisplay(fact)) return fact;
    Station& s = stations_[fact.station];
    s.name = fact.station;
    if (fact.kind == FleetFact::Report && !s.displays.count(fact.display)) {
        if (s.displays.size() >= limits_.maxDisplays) {
            // The flag is never lowered, so a station gets one refusal line however many displays
            // follow, even after the list is taken.
            if (!std::exchange(s.refusedSaid, true))
                refusals_.push_back(fact.station + " : plus de " +
                                    std::to_string(limits_.maxDisplays) +
                                    " afficheurs, les suivants sont ignorés");
            return std::nullopt;
        }
        s.displays.insert(fact.display);
    }
    // Frees the display's place at once, even if the clearing itself then waits for a token.
    if (fact.kind == FleetFact::ReportCleared) s.displays.erase(fact.display);
    // A report waiting already goes after it: the order of one display holds.
    if (!s.held.count(fact.display) && Spend(s, now)) return fact;
    const std::string display = fact.display;
    // A clearing replaces a held report in the same way, so only the last word on a display comes
    // out.
    s.held.insert_or_assign(display, std::move(fact));
    holding_.insert(s.name);
    return std::nullopt;
}

std::vector<FleetFact> StationIntake::Due(Clock::time_point now) {
    std::vector<FleetFact> out;
    for (auto it = holding_.begin(); it != holding_.end();) {
        Station& s = stations_[*it];
        // Held facts leave in order of display name, not of arrival, while tokens last.
        while (!s.held.empty() && Spend(s, now)) {
            out.push_back(std::move(s.held.begin()->second));
            s.held.erase(s.held.begin());
        }
        it = s.held.empty() ? holding_.erase(it) : std::next(it);
    }
    return out;
}

std::optional<StationIntake::Clock::time_point> StationIntake::NextDue() const {
    std::optional<Clock::time_point> next;
    for (const auto& name : holding_) {
        const Station& s = stations_.at(name);
        if (s.held.empty() || !s.filledAt) continue;
        // With 0.25 token at 60 a minute, the wait is 0.75 s. A bucket already above one token
        // gives a moment in the past, so the report is due at once.
        const auto wait =
            std::chrono::duration<double>((1 - s.tokens) * 60.0 / limits_.reportsPerMinute);
        const auto at = *s.filledAt + std::chrono::duration_cast<Clock::duration>(wait);
        if (!next || at < *next) next = at;
    }
    return next;
}

std::vector<std::string> StationIntake::TakeRefusals() { return std::exchange(refusals_, {}); }

AuditTurn AuditBudget::Take(const std::string& station, Instant at) {
    const std::int64_t index =
        std::chrono::floor<std::chrono::hours>(at).time_since_epoch().count();
    Hour& h = hours_[station];
    AuditTurn turn;
    if (h.index != index) {
        // The count is handed over once, with the station's first message in a different hour,
        // before the reset below erases it.
        if (h.leftOut > 0) {
            turn.leftOut = h.leftOut;
            turn.leftOutHour = Instant(std::chrono::hours(h.index));
        }
        h = Hour{index, 0, 0};
    }
    if (h.written >= rowsPerHour_) {
        ++h.leftOut;
        turn.write = false;
        return turn;
    }
    ++h.written;
    // With a limit of 2, the second row is written and raises this flag; the third is only
    // counted.
    turn.limitReached = h.written == rowsPerHour_;
    return turn;
}

}  // namespace totem::office
