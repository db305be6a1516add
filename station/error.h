#pragma once
// How the station core's own steps fail, for its callers: a setting that
// cannot be used, or a cancellation it could not make.
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::station {

enum class Code {
    BadPattern,  // a price pattern that does not compile
    NotOpen,     // not one of this display's open sets
    TooLate,     // on the line already, or being cancelled
    Journal,     // the journal could not write the change: nothing was done
};

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

}  // namespace totem::station
