/*
 * Reads a small secret file, checking its type by path, then its type and permissions on the open
 * descriptor. Once the file is open, a failure is recorded in error instead of returned, so that
 * control reaches the one close.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/secret_file.h"

namespace totem::agent {

tl::expected<std::string, std::string> ReadSecretFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return tl::unexpected(path + " : fichier du jeton illisible");
    if (!S_ISREG(st.st_mode))
        return tl::unexpected(path + " : le jeton doit être un fichier ordinaire");
    // O_NONBLOCK: should a FIFO take the file's place after the look above,
    // the open still does not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return tl::unexpected(path + " : fichier du jeton illisible");
    std::string error;
    // The path may name another file by now; fstat describes the one actually opened, and the
    // permission test uses that mode.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        error = path + " : le jeton doit être un fichier ordinaire";
    else if ((st.st_mode & 077) != 0)
        error = path + " : le fichier du jeton est lisible par d'autres (chmod 600)";
    std::string text;
    char buf[512];
    ssize_t n = 0;
    // Reading stops once the text holds 4096 bytes or more; a longer file is cut, not refused.
    while (error.empty() && (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
        text.append(buf, static_cast<std::size_t>(n));
    if (error.empty() && n < 0) error = path + " : fichier du jeton illisible";
    ::close(fd);
    if (!error.empty()) return tl::unexpected(error);
    return text;
}

}  // namespace totem::agent
