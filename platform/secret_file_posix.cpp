#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cli/system_text.h"
#include "platform/secret_file.h"

namespace totem::platform {

namespace {

using Failure = Error<Code>;

Failure NotAFile(const std::string& path) {
    return {Code::Refused, path + " : n'est pas un fichier ordinaire", {}};
}

// Why a file could not be read, in French; the system's words only for the
// cases we do not name.
Failure FileError(const std::string& path, int err) {
    switch (err) {
        case ENOENT: return {Code::Missing, path + " : absent", {}};
        case EACCES:
            return {Code::Unreadable,
                    path + " : lecture refusée (droits du fichier ou de son dossier)",
                    {}};
        case EISDIR: return NotAFile(path);
        default:
            return SystemFailure(Code::Unreadable, path + " : illisible",
                                 cli::SystemErrorParts(err));
    }
}

Failure TooLarge(const std::string& path) {
    return {Code::Refused,
            path + " : plus de " + std::to_string(kMaxSecretFileBytes >> 20) +
                " Mio, ce n'est pas un fichier de secret",
            {}};
}

// The checks on the open file itself: what was looked at by name may have
// been replaced since.
std::optional<Failure> CheckOpen(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileError(path, errno);
    if (!S_ISREG(st.st_mode)) return NotAFile(path);
    if ((st.st_mode & 077) != 0)
        return Failure{
            Code::Exposed,
            path + " : lisible par d'autres que son propriétaire (chmod 600 " + path + ")",
            {}};
    if (static_cast<std::size_t>(st.st_size) > kMaxSecretFileBytes) return TooLarge(path);
    return std::nullopt;
}

}  // namespace

Result<std::string> ReadSecretFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return tl::unexpected(FileError(path, errno));
    if (!S_ISREG(st.st_mode)) return tl::unexpected(NotAFile(path));
    // O_NONBLOCK: should a FIFO take the file's place after the look above,
    // the open still does not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return tl::unexpected(FileError(path, errno));
    std::optional<Failure> error = CheckOpen(fd, path);
    std::string text;
    char buf[4096];
    while (!error) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = FileError(path, errno);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kMaxSecretFileBytes) error = TooLarge(path);
    }
    ::close(fd);
    if (error) return tl::unexpected(std::move(*error));
    return text;
}

}  // namespace totem::platform
