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

const char* PortErrorCode(PortError e) {
    switch (e) {
        case PortError::NotFound: return "port_not_found";
        case PortError::InUse: return "port_in_use";
        case PortError::AccessDenied: return "port_access_denied";
        case PortError::NotSerial: return "port_not_serial";
        case PortError::Settings: return "port_settings";
        case PortError::None:
        case PortError::Other: break;
    }
    return "port_other";
}

}  // namespace

ExchangeOutcome DescribeExchange(const LinkState& link) {
    ExchangeOutcome o{ResultName(link.result), {}, {}};
    switch (link.result) {
        case SendResult::Acknowledged:
            o.diagnosis = "acknowledged";
            o.message = "l'afficheur a accepté les prix";
            break;
        case SendResult::PayloadRefused:
            o.diagnosis = link.payloadCheck == PayloadCheck::TooLong ? "payload_too_long"
                                                                     : "payload_not_printable";
            o.message = "la trame ne peut pas être envoyée";
            break;
        case SendResult::PortUnavailable:
            o.diagnosis = PortErrorCode(link.portError.kind);
            o.message = PortErrorText(link.portError.kind);
            break;
        case SendResult::NotAcknowledged:
            o.diagnosis = "not_acknowledged";
            o.message = "l'afficheur n'a pas acquitté";
            break;
    }
    return o;
}

}  // namespace totem::agent
