#pragma once
// A file that holds a secret (the API's token): only a regular file that no
// one but its owner may read is taken.
#include <string>
#include <tl/expected.hpp>

namespace totem::agent {

// Its text, or the French reason it is refused. Anything but a regular file
// (a FIFO, a device, a folder) is refused before it is opened: opening a
// FIFO would wait for a writer for ever.
tl::expected<std::string, std::string> ReadSecretFile(const std::string& path);

// The token in `path`: one line of 16 characters at least, no blank.
tl::expected<std::string, std::string> ReadTokenFile(const std::string& path);

}  // namespace totem::agent
