/*
 * Sorts what a station reports into one SignState, by ordered tests where the first match wins.
 * AssessSign compares the sign with the wanted version; AssessPush follows one pushed set, and its
 * result goes to PushSettled and PushSucceeded along with the same report and `scheduled` flag.
 * The functions keep no state, so the same arguments give the same answer.
 */
#include "fleet/sign_state.h"

namespace totem::fleet {

const char* StateWords(SignState s) {
    switch (s) {
        case SignState::Drift: return "écart";
        case SignState::Rejected: return "refusé";
        case SignState::Failed: return "échec";
        case SignState::Pending: return "en cours";
        case SignState::Offline: return "hors ligne";
        case SignState::NoAnswer: return "sans réponse";
        case SignState::InStep: return "à jour";
        case SignState::NoDesired: return "sans consigne";
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new state lacks its words.
    return "?";
}

const char* StateCode(SignState s) {
    switch (s) {
        case SignState::Drift: return "drift";
        case SignState::Rejected: return "rejected";
        case SignState::Failed: return "failed";
        case SignState::Pending: return "pending";
        case SignState::Offline: return "offline";
        case SignState::NoAnswer: return "no_answer";
        case SignState::InStep: return "in_step";
        case SignState::NoDesired: return "no_desired";
    }
    return "?";
}

SignState AssessSign(const std::string& desiredVersion, const std::optional<Reported>& report,
                     std::string_view presence, bool overdue) {
    if (desiredVersion.empty()) return SignState::NoDesired;
    // What the sign shows comes before the report's state: wanted v7 and shown v7 is InStep even
    // if the state says "pending".
    if (report && report->shownVersion == desiredVersion) return SignState::InStep;
    // A report on another version does not answer this one: with v7 wanted and v6 reported, the
    // sign is Offline or NoAnswer. An empty presence counts as NoAnswer.
    if (!report || report->version != desiredVersion)
        return presence == "offline" ? SignState::Offline : SignState::NoAnswer;
    const std::string& state = report->state;
    if (state == "rejected") return SignState::Rejected;
    if (state == "failed" && overdue) return SignState::Failed;
    if (state == "pending" || state == "sending" || state == "failed") return SignState::Pending;
    // Applied and then changed (superseded), cancelled, or applied while the
    // sign shows another version: the sign is not what head office wants.
    return SignState::Drift;
}

// The version is not checked here, so the caller must pass only a report of the pushed set. An
// unknown state ends as Pending.
SignState AssessPush(const std::optional<Reported>& report, std::string_view presence,
                     bool scheduled, bool final) {
    if (!report) return presence == "offline" ? SignState::Offline : SignState::NoAnswer;
    const std::string& state = report->state;
    if (state == "applied") return SignState::InStep;
    if (state == "rejected") return SignState::Rejected;
    if (state == "superseded" || state == "cancelled") return SignState::Drift;
    if (state == "pending" && scheduled) return SignState::Pending;
    if (state == "failed" && final) return SignState::Failed;
    return SignState::Pending;
}

bool PushSettled(SignState s, bool scheduled, const std::optional<Reported>& report) {
    switch (s) {
        case SignState::InStep:
        case SignState::Rejected:
        case SignState::Drift:
        case SignState::Failed: return true;
        // A set for 06:00 that the station holds as "pending" settles the push; the same state
        // without `scheduled` keeps it waiting.
        case SignState::Pending: return scheduled && report && report->state == "pending";
        default: return false;
    }
}

// Narrower than PushSettled: Rejected, Drift and Failed end the wait without being a success.
bool PushSucceeded(SignState s, bool scheduled, const std::optional<Reported>& report) {
    return s == SignState::InStep ||
           (s == SignState::Pending && scheduled && report && report->state == "pending");
}

}  // namespace totem::fleet
