#pragma once
// The fleet's expected failures: the broker's settings and the MQTT client,
// totem-fleet's command line and its way through head office, the station's
// binding. The codes are what callers act on: nothing was sent (totem-fleet's
// exit 2) or the other side's failure; a refusal waits the longest before
// the next attempt.
#include <string>
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::fleet {

enum class Code {
    Invalid,      // a setting, an option, a name or a price refused: nothing was sent
    Unreachable,  // no connection was made: nothing listens, no route, unknown name, no answer
    Lost,         // a connection that worked went away
    Refused,      // the other side answered no: credentials, client id, ban, head office's no
    Tls,          // the handshake: the peer's certificate or its name, or our certificate
};

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

using platform::Fail;

// Another room's failure under a code of ours, at the seam: as its text
// (the rooms that still say it so) or as its own Error.
inline tl::unexpected<Error> Seam(Code code, std::string words) {
    return Fail(code, std::move(words));
}
template <class From>
tl::unexpected<Error> Seam(Code code, const platform::Error<From>& e) {
    return tl::unexpected(platform::As(code, e));
}

}  // namespace totem::fleet
