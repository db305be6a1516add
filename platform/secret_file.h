#pragma once
// A file that holds a secret: the API's token, a broker's password, the
// webhook's key, head office's users. Only a regular file that no one but
// its owner may read is taken, whichever secret it holds.
#include <cstddef>
#include <string>
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::platform {

// No secret of ours is larger: a larger file is refused, never cut.
inline constexpr std::size_t kMaxSecretFileBytes = 1 << 20;

// Its text, or why it is refused, naming the file (Missing, Unreadable,
// Exposed, Refused). Anything
// but a regular file (a FIFO, a device, a folder) is refused before it is
// opened: opening a FIFO would wait for a writer for ever. Who else may read
// it is each platform's own check (the mode's bits, the access list). A
// failed read is refused too, never taken for the end of the file.
Result<std::string> ReadSecretFile(const std::string& path);

// The secret on the file's first line (a password, the webhook's key),
// without its line end; a file whose first line is empty is refused.
Result<std::string> ReadSecretLine(const std::string& path);

// The token in `path`: one line of 16 characters at least, no blank.
Result<std::string> ReadTokenFile(const std::string& path);

}  // namespace totem::platform
