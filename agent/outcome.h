#pragma once
// How one exchange ended, in the words the journal, the API and the metrics
// share.
#include <string>

#include "link/link_state.h"

namespace totem::agent {

struct ExchangeOutcome {
    std::string
        result;  // "acknowledged", "not_acknowledged", "port_unavailable", "payload_refused"
    std::string diagnosis;  // DiagnosisCode: "no_answer_to_enq", "port_in_use"...
    std::string message;    // French, for the user
};

ExchangeOutcome DescribeExchange(const LinkState& link);

}  // namespace totem::agent
