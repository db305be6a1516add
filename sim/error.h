#pragma once
// What stops the simulator from starting, for totem-sim and the tests that
// start one. Only the shape of platform/error.h, header-only: the simulator
// links none of the services' layers.
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::sim {

enum class Code {
    NoTerminal,  // the system gives no pseudo-terminal
    BadName,     // not a comN name, or no ports folder
    Taken,       // another simulator holds the name
    Leftover,    // an earlier run's link and the user's both stand: the user chooses
    Link,        // the system refuses a step on the ports folder
};
using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

}  // namespace totem::sim
