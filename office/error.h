#pragma once
// How head office's calls fail: a code its callers act on (an exit status,
// an HTTP answer), the French words people read.
#include <string>
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::office {

enum class Code {
    Refused,        // what was given cannot be used: an option, the settings, a file
                    // they name, a password, a proposal's content, a file not ours
    Failed,         // what head office keeps or reaches failed: the store, a file, the
                    // terminal, the broker, the address
    NotFound,       // no such proposal
    Conflict,       // the proposal changed since it was read (another person was quicker)
    NotOpen,        // rejected, published or withdrawn already (or approved twice)
    Forbidden,      // the person's role does not carry the right
    OwnProposal,    // a valideur deciding on their own proposal
    NeedsApproval,  // published before a valideur approved it
};

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

using platform::Fail;

// Another room's failure in head office's terms: its words (and the
// system's text) under head office's code.
inline Error From(Code code, std::string words) { return Error{code, std::move(words), {}}; }
template <class Other>
Error From(Code code, const platform::Error<Other>& e) {
    return platform::As(code, e);
}

}  // namespace totem::office
