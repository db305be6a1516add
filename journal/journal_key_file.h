#pragma once
// The key file itself, one file per platform: who may read it is each
// platform's own rule (the mode's bits, the access list).
#include <cstddef>
#include <string>
#include <tl/expected.hpp>

#include "journal/error.h"

namespace totem::journal::chain {

// The file holds the key's 32-byte seed and nothing else.
inline constexpr std::size_t kSeedBytes = 32;

// True when nothing is at `path` (anything else there is read, and refused
// if it is no key).
bool KeyFileMissing(const std::string& path);

// The seed of the key at `path`; a key file others could read is closed to
// them first.
Result<void> ReadSeed(const std::string& path, unsigned char* seed);

// A new random seed, written to `path` where only the key's user may read
// it. Made aside and moved into place: a key is never seen half written, and
// of two programs making one at once, the second takes the first's (false:
// `seed` was not used, read the file).
Result<bool> CreateSeed(const std::string& path, unsigned char* seed);

}  // namespace totem::journal::chain
