/*
 * Reads and creates the seed file with POSIX calls. A new seed is written whole to a temporary
 * file beside the target, then linked to its final name, so a reader finds either no key or a
 * complete one. Failed system calls are reported from errno, which is therefore saved before any
 * cleanup call that could change it.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/system_text.h"
#include "journal_key_file.h"

namespace totem::journal::chain {

static_assert(kSeedBytes == crypto_sign_SEEDBYTES);

namespace {

Error SystemError(const std::string& path, const char* what) {
    return platform::SystemFailure(Code::Unreadable, path + " : " + what,
                                   cli::SystemErrorParts(errno));
}

bool ReadAll(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        // A signal before any byte arrived is no failure, and a short read goes round again for
        // the rest. End of file before `size` bytes is a failure.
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

}  // namespace

bool KeyFileMissing(const std::string& path) {
    // Only ENOENT counts as missing. If access is refused (EACCES), the caller goes on to read the
    // file and reports that failure, instead of making a new key.
    return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}

Result<void> ReadSeed(const std::string& path, unsigned char* seed) {
    // O_NONBLOCK: a FIFO in the key's place must not hold the start; the
    // look at the open file below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return tl::unexpected(SystemError(path, "clé de signature illisible"));
    struct stat st {};
    Result<void> r;
    // Asked of the open descriptor, not the path, so the file examined is the one read. Anything
    // but a regular file of exactly 32 bytes is refused before its mode is touched.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kSeedBytes)) {
        r = tl::unexpected(
            Failure(Code::Unreadable, path + " : ce n'est pas une clé de signature de totem"));
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        r = tl::unexpected(SystemError(path, "clé de signature lisible par d'autres"));
    } else if (!ReadAll(fd, seed, kSeedBytes)) {
        r = tl::unexpected(SystemError(path, "clé de signature illisible"));
    }
    ::close(fd);
    return r;
}

Result<bool> CreateSeed(const std::string& path, unsigned char* seed) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());  // mode 0600
    if (fd < 0) return tl::unexpected(SystemError(path, "clé de signature impossible à créer"));
    randombytes_buf(seed, kSeedBytes);
    // Synced before the link, so that a crash does not leave the final name on a file whose bytes
    // never reached the disk.
    const bool written = WriteAll(fd, seed, kSeedBytes) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        errno = writeErrno;
        return tl::unexpected(SystemError(path, "clé de signature impossible à écrire"));
    }
    // Unlike rename, link fails with EEXIST when the name is taken, so a key already there is not
    // replaced. The temporary name goes either way; once linked, the file lives on under `path`.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(temp.c_str());
    if (!linked && linkErrno != EEXIST) {
        errno = linkErrno;
        return tl::unexpected(SystemError(path, "clé de signature impossible à créer"));
    }
    return linked;
}

}  // namespace totem::journal::chain
