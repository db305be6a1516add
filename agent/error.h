#pragma once
// How the agent's own steps fail: what a main turns into its exit status,
// what the API answers a page that is not ours.
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "platform/error.h"

namespace totem::agent {

enum class Code {
    Refused,      // the command line or the settings, as given: exit 2
    Unavailable,  // what the agent keeps or listens on is not there: exit 1
    ForeignPage,  // a request sent by another page, or to an address not ours
    Service,      // the service manager did not do it, or there is none to ask
    Report,       // a report not drawn: its journal, its renderer, its file
    Abandoned,    // a report nobody waits for any more (its client left, a stop)
};

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

using platform::Fail;

}  // namespace totem::agent
