#pragma once
// How drawing the report fails: the program's own fonts are missing, or the
// file cannot be written. Either way no report was made; the code says
// whether to look at the installation or at the place asked for.
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::report {

enum class Code {
    Fonts,  // the fonts the program carries did not load
    Write,  // cairo could not write the file out
};

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

}  // namespace totem::report
