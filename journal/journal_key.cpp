/*
 * Loads or makes the journal's Ed25519 key, signs and verifies with it, and derives the key of the
 * chain's links from the same seed. Load and LoadOrCreate both end in FromSeed, which turns the
 * seed into the signing pair and the link key, then wipes the caller's buffer. Both start
 * libsodium before a seed is read or made.
 */
#include "journal_key.h"

#include <sodium.h>

#include <filesystem>

#include "journal_key_file.h"
#include "platform/state_dir.h"

namespace totem::journal::chain {

namespace {

// Another context or subkey number would derive another key, and the keyed links already written
// would no longer match. The extra byte holds the literal's closing zero.
constexpr char kChainContext[crypto_kdf_CONTEXTBYTES + 1] = "totemjnl";
constexpr std::uint64_t kChainSubkey = 1;
// The seed serves as the derivation's master key, so their sizes must agree, and a 32-byte MacKey
// must be a length it can give.
static_assert(crypto_kdf_KEYBYTES == kSeedBytes && crypto_kdf_BYTES_MIN <= 32 &&
              crypto_kdf_BYTES_MAX >= 32);

}  // namespace

MacKey ChainKeyOf(const unsigned char* seed) {
    MacKey k;
    crypto_kdf_derive_from_key(k.data(), k.size(), kChainSubkey, kChainContext, seed);
    return k;
}

Result<SigningKey> SigningKey::LoadOrCreate(const std::string& path) {
    if (!KeyFileMissing(path)) return Load(path);
    if (sodium_init() < 0)
        return tl::unexpected(Failure(Code::Unreadable, "libsodium ne démarre pas"));
    unsigned char seed[kSeedBytes];
    auto made = CreateSeed(path, seed);
    if (!made) return tl::unexpected(made.error());
    // Another program put its key in place first: the seed made here is dropped and the stored one
    // read, so both use the same key.
    if (!*made) return Load(path);
    return FromSeed(seed);
}

Result<SigningKey> SigningKey::Load(const std::string& path) {
    if (sodium_init() < 0)
        return tl::unexpected(Failure(Code::Unreadable, "libsodium ne démarre pas"));
    unsigned char seed[kSeedBytes];
    if (auto r = ReadSeed(path, seed); !r) return tl::unexpected(r.error());
    return FromSeed(seed);
}

SigningKey SigningKey::FromSeed(unsigned char* seed) {
    SigningKey k;
    crypto_sign_seed_keypair(k.public_.data(), k.secret_.data(), seed);
    k.chain_ = ChainKeyOf(seed);
    // Last, since the signing pair and the link key are both made from it.
    sodium_memzero(seed, kSeedBytes);
    return k;
}

SigningKey::~SigningKey() {
    // A plain memset on an object about to die may be optimised away; sodium_memzero is not. Each
    // copy of the key wipes its own bytes.
    sodium_memzero(secret_.data(), secret_.size());
    sodium_memzero(chain_.data(), chain_.size());
}

std::string SigningKey::Sign(std::string_view message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_.data());
    return sig;
}

bool VerifySignature(std::string_view publicKey, std::string_view signature,
                     std::string_view message) {
    // libsodium takes bare pointers and reads fixed sizes, so a shorter key or signature would be
    // read past its end.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.data()),
               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::string KeyPathFor(const std::string& journalPath) {
    return platform::Utf8Of(platform::PathOfUtf8(journalPath).replace_extension(".key"));
}

}  // namespace totem::journal::chain
