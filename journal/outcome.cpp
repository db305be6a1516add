#include "outcome.h"

namespace totem::journal {

namespace {

const char* ResultName(SendResult r) {
    switch (r) {
        case SendResult::Acknowledged: return "acknowledged";
        case SendResult::PayloadRefused: return "payload_refused";
        case SendResult::PortUnavailable: return "port_unavailable";
        case SendResult::NotAcknowledged: break;
    }
    return "not_acknowledged";
}

// The display will not take these prices, or they cannot be sent at all:
// trying again changes nothing until someone acts.
bool RefusedForGood(Diagnosis d) {
    return d == Diagnosis::BlockRefusedTwice || d == Diagnosis::PayloadTooLong ||
           d == Diagnosis::PayloadNotPrintable;
}

}  // namespace

platform::LogLevel SetLogLevel(SetState before, SetState after, Diagnosis diagnosis) {
    switch (after) {
        case SetState::Pending:
        case SetState::Sending:
        case SetState::Applied:
        // Withdrawn by someone: what they asked for.
        case SetState::Cancelled: return platform::LogLevel::Info;
        case SetState::Failed:
            return RefusedForGood(diagnosis) ? platform::LogLevel::Error
                                             : platform::LogLevel::Warning;
        case SetState::Superseded:
            // A newer set won; one that had been failing never reached the sign.
            return before == SetState::Failed ? platform::LogLevel::Error
                                              : platform::LogLevel::Info;
        // Head office's words for a report: a station's own set is never in them.
        case SetState::Rejected:
        case SetState::None:
        case SetState::Unknown: return platform::LogLevel::Error;
    }
    return platform::LogLevel::Error;
}

std::string ExchangeLine(const std::string& display, const PriceSet& set,
                         const std::string& message, std::int64_t durationMs) {
    const std::string refresh = set.origin == Origin::Refresh
                                    ? std::string(wire::OriginWords(Origin::Refresh)) + ", "
                                    : std::string();
    return "afficheur " + display + " : " + refresh + "jeu " + std::to_string(set.id) + " " +
           wire::SetStateWords(set.state) + " (" + message + ", " + std::to_string(durationMs) +
           " ms)";
}

ExchangeOutcome DescribeExchange(const LinkState& link) {
    return {ResultName(link.result), DiagnosisCode(link.diagnosis), DiagnosisMessage(link)};
}

ExchangeRecord RecordOf(const LinkState& link, std::string trace, Instant at,
                        std::int64_t durationMs) {
    const ExchangeOutcome outcome = DescribeExchange(link);
    ExchangeRecord r;
    r.at = at;
    // The device it went to, as the system named it; the name as given
    // when there was none.
    r.port = link.port.device.empty() ? link.portName : link.port.device;
    r.payload = link.payload;
    r.result = outcome.result;
    r.diagnosis = outcome.diagnosis;
    r.message = outcome.message;
    r.durationMs = durationMs;
    r.trace = std::move(trace);
    return r;
}

}  // namespace totem::journal
