#pragma once
// How the journal fails, for its callers: what the disk or SQLite did (a
// worker keeps the change and says the journal is down; totem-journal exits
// with the file unreadable), the French words people read, SQLite's own text
// apart.
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "platform/error.h"

namespace totem::journal {

enum class Code {
    Full,        // no room left on the disk
    ReadOnly,    // the file or its folder cannot be written
    Locked,      // another program holds it for too long
    Io,          // the disk failed a read or a write
    Unreadable,  // not a journal, damaged, from a newer release, or its key
    Failed,      // anything else SQLite reports
};

// The shape every room has, and whether the change that failed was kept, to
// be written once the journal can be (Keep::UntilWritten): it goes with the
// failure since it is the answer to that one write, and a caller that keeps
// it does not report the change as lost.
struct Error : platform::Error<Code> {
    // What SQLite reports beyond the codes above is Failed, not the first code.
    Error() { code = Code::Failed; }
    Error(platform::Error<Code> e) : platform::Error<Code>(std::move(e)) {}
    bool kept = false;
};

template <class T>
using Result = tl::expected<T, Error>;

inline Error Failure(Code code, std::string words, std::string system = {}) {
    return platform::Error<Code>{code, std::move(words), std::move(system)};
}

}  // namespace totem::journal
