/*
 * Turns a 32-byte seed kept on disk into an Ed25519 key pair, signs with it and checks signatures.
 * LoadOrCreate starts libsodium, obtains the seed from the platform's key file code and derives
 * both halves from it, so the file never holds the pair itself.
 */
#include "journal_key.h"

#include <sodium.h>

#include <filesystem>

#include "journal_key_file.h"

namespace totem::agent::chain {

tl::expected<SigningKey, std::string> SigningKey::LoadOrCreate(const std::string& path) {
    if (sodium_init() < 0) return tl::unexpected(std::string("libsodium ne démarre pas"));
    unsigned char seed[kSeedBytes];
    bool made = false;
    if (KeyFileMissing(path)) {
        auto c = CreateSeed(path, seed);
        if (!c) return tl::unexpected(c.error());
        made = *c;
    }
    // False also when another program's key got there first: the seed in the buffer is then not
    // the one on disk.
    if (!made) {
        if (auto r = ReadSeed(path, seed); !r) return tl::unexpected(r.error());
    }
    SigningKey k;
    crypto_sign_seed_keypair(k.public_.data(), k.secret_.data(), seed);
    // The seed is enough to rebuild the secret key, and a plain memset here could be optimised
    // away.
    sodium_memzero(seed, sizeof seed);
    return k;
}

SigningKey::~SigningKey() { sodium_memzero(secret_.data(), secret_.size()); }

std::string SigningKey::Sign(std::string_view message) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_.data());
    return sig;
}

bool VerifySignature(std::string_view publicKey, std::string_view signature,
                     std::string_view message) {
    // libsodium takes bare pointers and reads fixed lengths, so a shorter view would be read past
    // its end.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.data()),
               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::string KeyPathFor(const std::string& journalPath) {
    // Only the last extension goes: "a.b.sqlite" gives "a.b.key".
    return std::filesystem::path(journalPath).replace_extension(".key").string();
}

}  // namespace totem::agent::chain
