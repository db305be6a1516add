#pragma once
// The station's signing key (Ed25519), kept beside its journal in a file only
// its owner may read (0600), made the first time the journal is opened to be
// written. It signs the checkpoints retention leaves, and the key of the
// chain's links is derived from it (journal_chain.h).
//
// What such a signature can say: the key lives on the station, so whoever
// can read that file (root, the agent's own user) can sign anything, a
// rewritten journal included. It does keep out whoever can change the
// journal file but not read the key (a copy handed over, a user with the
// sqlite3 tool), and the public key travels to head office with each report:
// a journal signed again with a new key shows there. Against the station's
// own administrator, the proof is head office's copy of the chain's head.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "journal/error.h"
#include "journal_chain.h"

namespace totem::journal::chain {

using PublicKey = std::array<std::uint8_t, 32>;

class SigningKey {
public:
    // Reads the key at `path`, or makes it there when there is none. A key
    // file others could read is closed to them first. Its failures are
    // Unreadable.
    static Result<SigningKey> LoadOrCreate(const std::string& path);
    // Reads the key at `path`; none is made (to check a journal).
    static Result<SigningKey> Load(const std::string& path);
    SigningKey(const SigningKey&) = default;
    SigningKey& operator=(const SigningKey&) = default;
    ~SigningKey();

    const PublicKey& Public() const { return public_; }
    // The 64 bytes of an Ed25519 signature of `message`.
    std::string Sign(std::string_view message) const;
    // The key of the chain's links: derived from the seed under a label of
    // its own, so that it is never the signing secret.
    const MacKey& ChainKey() const { return chain_; }

private:
    SigningKey() = default;
    // Wipes `seed` after.
    static SigningKey FromSeed(unsigned char* seed);
    std::array<std::uint8_t, 64> secret_{};
    PublicKey public_{};
    MacKey chain_{};
};

// The derivation ChainKey() uses: libsodium's crypto_kdf (BLAKE2b) of the
// 32-byte seed, context "totemjnl", subkey 1.
MacKey ChainKeyOf(const unsigned char* seed);

bool VerifySignature(std::string_view publicKey, std::string_view signature,
                     std::string_view message);

// "journal.key" beside "journal.sqlite": the journal's name with ".key".
std::string KeyPathFor(const std::string& journalPath);

}  // namespace totem::journal::chain
