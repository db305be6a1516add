/*
 * Reads, replaces and locks the users file with POSIX calls. A change goes through
 * UsersFileLock::Take, then ReadUsersFile, then WriteUsersFile, with the lock held by the caller
 * throughout, since neither of the other two takes it. WriteUsersFile fills a temporary file
 * beside the real one and renames it over, and on failure before that removes the temporary file
 * and leaves the old one as it was.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "office/users_file.h"
#include "platform/secret_file.h"

namespace totem::office {
namespace {

tl::unexpected<Error> Unusable(const std::string& path, const std::string& why) {
    return Fail(Code::Failed, path + " : " + why);
}

std::string Errno() { return std::strerror(errno); }

// The folder whose entry the rename changes: "users" gives ".", "/users" gives "/",
// "/etc/totem/users" gives "/etc/totem".
std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than asked, so it goes on from where the last call stopped; a call
// interrupted by a signal is made again.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Result<std::vector<User>> ReadUsersFile(const std::string& path, bool mayBeMissing) {
    struct stat st {};
    // Only ENOENT means missing. Any other failure goes on to the real read, which reports it.
    if (mayBeMissing && ::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return std::vector<User>{};
    const auto text = platform::ReadSecretFile(path);
    if (!text) return tl::unexpected(From(Code::Refused, text.error()));
    return ParseUsers(*text, path);
}

Result<void> WriteUsersFile(const std::string& path, const std::vector<User>& users) {
    // In the same folder, hence on the same file system, as rename requires. mkostemp replaces the
    // X's in place, so `temp` then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return Unusable(path, "création impossible à côté (" + Errno() + ")");
    // `why` is built before the call, so errno is read before close and unlink can change it.
    auto abandon = [&](const std::string& why) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Unusable(path, why);
    };
    // With no old file, or one already owned by this user and group, there is nothing to hand
    // over.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 &&
        (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return abandon("son propriétaire ne peut pas être gardé (" + Errno() + ")");
    if (::fchmod(fd, 0600) != 0) return abandon(Errno());
    // Flushed before the rename: otherwise a power cut could leave the new name on a file whose
    // content never reached the disk.
    if (!WriteAll(fd, FormatUsers(users)) || ::fsync(fd) != 0)
        return abandon("écriture impossible (" + Errno() + ")");
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return Unusable(path, "écriture impossible (" + Errno() + ")");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Kept before unlink, which may change errno.
        const std::string why = Errno();
        ::unlink(temp.c_str());
        return Unusable(path, "remplacement impossible (" + why + ")");
    }
    // The rename itself must reach the disk, or a power cut could bring the
    // old file back.
    const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a folder that cannot be opened does not turn the write
    // into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<UsersFileLock> UsersFileLock::Take(const std::string& usersPath) {
    // A file of its own: the rename puts a new file under the users file's name, and a lock on the
    // old one would no longer keep others out.
    const std::string path = usersPath + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Unusable(path, Errno());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere or a signal is waited out, with a try every 50 ms for up to 10 s;
        // any other error ends the wait at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() > deadline) {
            const std::string why = errno == EWOULDBLOCK ? "pris par une autre commande" : Errno();
            ::close(fd);
            return Unusable(path, why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return UsersFileLock(fd);
}

// The source is left with -1, so its destructor does not close the descriptor and drop the lock
// that has just been moved.
UsersFileLock::UsersFileLock(UsersFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UsersFileLock::~UsersFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace totem::office
