#pragma once
// The one shape of an expected failure in the service code (border/error.h
// says how rooms use it): platform's rooms and the border's refusals share it.
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "border/error.h"
#include "cli/system_text.h"

namespace totem::platform {

using border::As;
using border::Error;
using border::Said;

// `words` and what the system said of `osCode`: French words of the system
// follow ours, any other stay apart ("port introuvable", "No such file").
template <class Code>
Error<Code> SystemFailure(Code code, std::string words, const cli::SystemParts& said) {
    return Error<Code>{code, std::move(words) + said.ours, said.system};
}

// A failure to return, in any room's terms: `return Fail(Code::Refused, "…");`.
template <class Code>
tl::unexpected<Error<Code>> Fail(Code code, std::string words, std::string system = {}) {
    return tl::unexpected(Error<Code>{code, std::move(words), std::move(system)});
}

// This room's own failures: a secret file, an address in the settings.
enum class Code {
    Missing,     // the file is not there
    Unreadable,  // the system refuses to open or read it (rights, I/O)
    Exposed,     // others than its owner may read it
    Refused,     // read, but not taken: no regular file, too large, no secret in it
    BadUrl,      // an address that does not split, or of another scheme
};
template <class T>
using Result = tl::expected<T, Error<Code>>;

}  // namespace totem::platform
