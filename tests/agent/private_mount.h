#pragma once
// Filesystems a test can make fail for real: the test's body runs in a child
// process with a mount namespace of its own, where it mounts a tiny tmpfs
// that fills, or makes a folder read-only; the mounts vanish with the child
// and nobody else sees them. Needs CAP_SYS_ADMIN (root, or a container that
// allows it); without it the child says why and the test is skipped.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace totem::testing {

struct ChildReport {
    std::string skipped;   // why the child could not set up its mounts
    std::string failures;  // what the body found wrong; empty when all held
};

// Runs `body` in the child; it returns what went wrong, "" when nothing did.
// Call it before the test starts a thread of its own.
inline ChildReport InPrivateMounts(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {"", std::string("pipe : ") + std::strerror(errno)};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string text;
        int code = 0;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            text = std::string("pas d'espace de montage privé ici : ") + std::strerror(errno);
            code = 77;
        } else {
            text = body();
            code = text.empty() ? 0 : 1;
        }
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return {"", "le processus du test est mort : " + text};
    if (WEXITSTATUS(status) == 77) return {text, ""};
    if (WEXITSTATUS(status) != 0 && text.empty()) text = "échec sans message";
    return {"", text};
}

// In the child: a tmpfs of `bytes` at `dir`.
inline std::string MountTmpfs(const std::filesystem::path& dir, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return "mount tmpfs : " + std::string(std::strerror(errno));
    }
    return {};
}

// In the child: `dir` read-only from now on, for root too.
inline std::string MakeReadOnly(const std::filesystem::path& dir) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return "mount -o remount,ro : " + std::string(std::strerror(errno));
    }
    return {};
}

// In the child: `file` seen in place of `over` (a hosts file of the test's).
inline std::string BindFile(const std::filesystem::path& file, const std::filesystem::path& over) {
    if (::mount(file.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return "mount --bind " + file.string() + " : " + std::strerror(errno);
    }
    return {};
}

// In the child: fills the filesystem of `dir` with one file; false when it
// could not be made.
inline bool FillUp(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char chunk[4096] = {};
    while (::write(fd, chunk, sizeof chunk) > 0) {
    }
    // The last bytes that a smaller write still finds room for.
    while (::write(fd, chunk, 1) > 0) {
    }
    ::close(fd);
    return true;
}

}  // namespace totem::testing
