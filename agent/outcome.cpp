/*
 * Turns a finished LinkState into the words and the record kept of it. RecordOf takes its result,
 * diagnosis and message from DescribeExchange, so a record cannot differ in wording from an
 * outcome described directly.
 */
#include "outcome.h"

namespace totem::agent {

namespace {

const char* ResultName(SendResult r) {
    switch (r) {
        case SendResult::Acknowledged: return "acknowledged";
        case SendResult::PayloadRefused: return "payload_refused";
        case SendResult::PortUnavailable: return "port_unavailable";
        // Named without a default, so that a compiler's switch warning can point out a result
        // added later.
        case SendResult::NotAcknowledged: break;
    }
    return "not_acknowledged";
}

}  // namespace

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
    // The trace was taken by value, so a caller that moves it in spares a copy.
    r.trace = std::move(trace);
    return r;
}

}  // namespace totem::agent
