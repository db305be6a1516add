#include "outcome.h"

namespace totem::agent {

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

}  // namespace

ExchangeOutcome DescribeExchange(const LinkState& link) {
    return {ResultName(link.result), DiagnosisCode(link.diagnosis), DiagnosisMessage(link)};
}

}  // namespace totem::agent
