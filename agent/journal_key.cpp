#include "journal_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/system_text.h"

namespace totem::agent::chain {

namespace {

// The file holds the key's 32-byte seed and nothing else.
constexpr std::size_t kSeedBytes = crypto_sign_SEEDBYTES;

std::string SystemError(const std::string& path, const char* what) {
    return path + " : " + what + cli::SystemError(errno);
}

bool ReadAll(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* in, std::size_t size) {
    std::size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, in + put, size - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

tl::expected<void, std::string> ReadSeed(const std::string& path, unsigned char* seed) {
    // O_NONBLOCK: a FIFO in the key's place must not hold the start; the
    // look at the open file below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return tl::unexpected(SystemError(path, "clé de signature illisible"));
    struct stat st {};
    tl::expected<void, std::string> r;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kSeedBytes)) {
        r = tl::unexpected(path + " : ce n'est pas une clé de signature de totem");
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        r = tl::unexpected(SystemError(path, "clé de signature lisible par d'autres"));
    } else if (!ReadAll(fd, seed, kSeedBytes)) {
        r = tl::unexpected(SystemError(path, "clé de signature illisible"));
    }
    ::close(fd);
    return r;
}

// Made aside and linked into place: a key is never seen half written, and
// of two programs making one at once, the second takes the first's.
tl::expected<bool, std::string> CreateSeed(const std::string& path, unsigned char* seed) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // mode 0600
    if (fd < 0) return tl::unexpected(SystemError(path, "clé de signature impossible à créer"));
    randombytes_buf(seed, kSeedBytes);
    const bool written = WriteAll(fd, seed, kSeedBytes) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        errno = writeErrno;
        return tl::unexpected(SystemError(path, "clé de signature impossible à écrire"));
    }
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(temp.c_str());
    if (!linked && linkErrno != EEXIST) {
        errno = linkErrno;
        return tl::unexpected(SystemError(path, "clé de signature impossible à créer"));
    }
    return linked;
}

}  // namespace

tl::expected<SigningKey, std::string> SigningKey::LoadOrCreate(const std::string& path) {
    if (sodium_init() < 0) return tl::unexpected(std::string("libsodium ne démarre pas"));
    unsigned char seed[kSeedBytes];
    bool made = false;
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        auto c = CreateSeed(path, seed);
        if (!c) return tl::unexpected(c.error());
        made = *c;
    }
    if (!made) {
        if (auto r = ReadSeed(path, seed); !r) return tl::unexpected(r.error());
    }
    SigningKey k;
    crypto_sign_seed_keypair(k.public_.data(), k.secret_.data(), seed);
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
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.data()),
               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::string KeyPathFor(const std::string& journalPath) {
    return std::filesystem::path(journalPath).replace_extension(".key").string();
}

}  // namespace totem::agent::chain
