#include "fleet/sign_state.h"

namespace totem::fleet {

using wire::SetState;

SignState AssessSign(const std::string& desiredVersion, const std::optional<wire::Reported>& report,
                     std::optional<wire::Presence> presence, bool overdue) {
    if (desiredVersion.empty()) return SignState::NoDesired;
    if (report && report->shownVersion == desiredVersion) return SignState::InStep;
    if (!report || report->version != desiredVersion)
        return presence == wire::Presence::Offline ? SignState::Offline : SignState::NoAnswer;
    switch (report->state) {
        case SetState::Rejected: return SignState::Rejected;
        case SetState::Failed: return overdue ? SignState::Failed : SignState::Pending;
        case SetState::Pending:
        case SetState::Sending: return SignState::Pending;
        // Applied and then changed (superseded), cancelled, or applied while
        // the sign shows another version: the sign is not what head office
        // wants; nor is it with a state this release cannot read.
        case SetState::Applied:
        case SetState::Superseded:
        case SetState::Cancelled:
        case SetState::None:
        case SetState::Unknown: return SignState::Drift;
    }
    return SignState::Drift;
}

SignState AssessPush(const std::optional<wire::Reported>& report,
                     std::optional<wire::Presence> presence, [[maybe_unused]] bool scheduled,
                     bool final) {
    if (!report)
        return presence == wire::Presence::Offline ? SignState::Offline : SignState::NoAnswer;
    switch (report->state) {
        case SetState::Applied: return SignState::InStep;
        case SetState::Rejected: return SignState::Rejected;
        case SetState::Superseded:
        case SetState::Cancelled: return SignState::Drift;
        case SetState::Failed: return final ? SignState::Failed : SignState::Pending;
        // Scheduled or not, the station holds it; a state this release cannot
        // read is waited on, as a set under way.
        case SetState::Pending:
        case SetState::Sending:
        case SetState::None:
        case SetState::Unknown: return SignState::Pending;
    }
    return SignState::Pending;
}

bool PushSettled(SignState s, bool scheduled, const std::optional<wire::Reported>& report) {
    switch (s) {
        case SignState::InStep:
        case SignState::Rejected:
        case SignState::Drift:
        case SignState::Failed: return true;
        case SignState::Pending: return scheduled && report && report->state == SetState::Pending;
        default: return false;
    }
}

bool PushSucceeded(SignState s, bool scheduled, const std::optional<wire::Reported>& report) {
    return s == SignState::InStep ||
           (s == SignState::Pending && scheduled && report && report->state == SetState::Pending);
}

}  // namespace totem::fleet
