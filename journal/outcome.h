#pragma once
// How one exchange ended, in the words the journal, the API and the metrics
// share, and its record for the journal: built here once for the agent's
// workers and totem-send alike.
#include <string>

#include "journal.h"
#include "link/link_state.h"
#include "platform/log.h"
#include "price_set.h"

namespace totem::journal {

struct ExchangeOutcome {
    std::string
        result;  // "acknowledged", "not_acknowledged", "port_unavailable", "payload_refused"
    std::string diagnosis;  // DiagnosisCode: "no_answer_to_enq", "port_in_use"...
    std::string message;    // French, for the user
};

ExchangeOutcome DescribeExchange(const LinkState& link);

// The exchange `link` has just made, begun at `at` and `durationMs` long,
// with its trace; display, set and source are the caller's to fill.
ExchangeRecord RecordOf(const LinkState& link, std::string trace, Instant at,
                        std::int64_t durationMs);

// The level of the line that says a set went from `before` to `after`;
// `diagnosis`: that of the exchange that made the change, when one did. An
// exchange that failed is a warning (the set is tried again); a set the
// display refuses, one that can never go out, and one given up before it
// ever reached the sign are errors.
platform::LogLevel SetLogLevel(SetState before, SetState after,
                               Diagnosis diagnosis = Diagnosis::Acknowledged);

// The line that says where `set` got after an exchange on `display`:
// « afficheur route : jeu 6 affiché (acquitté, 120 ms) »; a refresh says
// it is one, as it was never « reçu ».
std::string ExchangeLine(const std::string& display, const PriceSet& set,
                         const std::string& message, std::int64_t durationMs);

}  // namespace totem::journal
