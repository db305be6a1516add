/*
 * Takes over a comN name and gives it back. Make locks the name, lets Recover settle what a killed
 * run left, records the device in the lock file, then swaps the link in; Restore undoes the swap.
 * That record lets a later run tell our dead link from the user's, so it is read and written only
 * under the lock. target_ stays empty until the swap succeeds: before that, Restore only releases
 * the lock.
 */
#include "port_alias.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/system_text.h"
#include "link/port_names.h"

namespace totem::sim {

namespace {

// Reads errno, so it runs before any call that may change it: as an argument of fail, it is built
// before Restore starts.
Error Why(const std::string& path) {
    return platform::SystemFailure(Code::Link, path, cli::SystemErrorParts(errno));
}

std::optional<std::string> LinkTarget(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink cuts a long target without saying so: a full buffer may be a cut one and counts as
    // no target.
    if (n < 0 || static_cast<std::size_t>(n) == sizeof buf) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// Both names hold the same thing: one hard link, or two links to one target.
bool SameEntry(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    const auto ta = LinkTarget(a), tb = LinkTarget(b);
    return ta && tb && *ta == *tb;
}

// lstat looks at the link itself, so a link whose device is gone still exists. On false, errno is
// left for Make to read.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<std::string> PortAlias::Make(const std::string& name, const std::string& device) {
    auto fail = [&](Error error) {
        Restore();
        return tl::unexpected(std::move(error));
    };
    Restore();
    const auto n = ComNumber(name);
    const std::string folder = PortsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!n || folder.empty())
        return fail({Code::BadName, "--as attend un nom comN (com1 à com255)", {}});
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0755);
    }
    name_ = "com" + std::to_string(*n);
    path_ = folder + "/" + name_;
    saved_ = path_ + ".avant-totem-sim";

    const std::string lockPath = folder + "/." + name_ + ".totem-sim.lock";
    // No O_TRUNC: the content is the last run's device, which Recover has yet to read.
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lock_ < 0) return fail(Why(lockPath));
    // The kernel lets the lock go when the process ends, however it ends.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(Why(lockPath));
        ::close(lock_);
        lock_ = -1;
        return fail({Code::Taken,
                     name_ + " est déjà pris par un autre totem-sim en marche : arrêtez-le, ou " +
                         "choisissez un autre nom",
                     {}});
    }
    auto note = Recover();
    if (!note) {
        ::close(lock_);
        lock_ = -1;
        return note;
    }

    // Our link is new-made beside the name, then renamed over it: at every
    // moment the name is either the user's link or ours, and the user's is
    // already kept under the second name before ours replaces it.
    const std::string fresh = path_ + ".totem-sim-nouveau";
    ::unlink(fresh.c_str());
    // Recorded before the link is made: in the other order, a run killed in between would leave a
    // link that the next one takes for the user's.
    if (!Record(device)) return fail(Why(lockPath));
    bool kept = false;
    if (Exists(path_)) {
        // Flag 0 links the symlink itself, not its device; an existing saved_ makes the call fail
        // and is not replaced.
        if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, saved_.c_str(), 0) != 0)
            return fail(Why(saved_));
        kept = true;
    } else if (errno != ENOENT) {
        return fail(Why(path_));
    }
    if (::symlink(device.c_str(), fresh.c_str()) != 0 ||
        ::rename(fresh.c_str(), path_.c_str()) != 0) {
        Error why = Why(path_);
        ::unlink(fresh.c_str());
        // The swap did not happen, so path_ still holds the user's link: only the copy made here
        // goes.
        if (kept) ::unlink(saved_.c_str());
        return fail(std::move(why));
    }
    target_ = device;
    return note;
}

// Under the lock: what a simulator that was stopped without tidying up left.
Result<std::string> PortAlias::Recover() {
    const std::string recorded = Recorded();
    const auto current = LinkTarget(path_);
    const bool ours = !recorded.empty() && current && *current == recorded;
    if (!Exists(saved_)) {
        // Our dead link with nothing behind it: it goes.
        if (ours) ::unlink(path_.c_str());
        return std::string();
    }
    if (!Exists(path_) || ours) {
        if (::rename(saved_.c_str(), path_.c_str()) != 0) return tl::unexpected(Why(saved_));
        return "lien " + name_ + " d'avant remis en place (laissé par un totem-sim arrêté)";
    }
    // A run killed between linkat and rename leaves the user's link under both names. Renaming one
    // hard link over another of the same file does nothing, so the spare is unlinked instead.
    if (SameEntry(saved_, path_)) return ::unlink(saved_.c_str()), std::string();
    return tl::unexpected(
        Error{Code::Leftover,
              saved_ + " est resté d'un totem-sim arrêté, et " + name_ +
                  " a changé depuis : gardez l'un des deux, supprimez l'autre, puis relancez",
              {}});
}

std::string PortAlias::Restore() {
    std::string warning;
    if (!target_.empty()) {
        if (LinkTarget(path_) == target_) {
            if (Exists(saved_))
                ::rename(saved_.c_str(), path_.c_str());
            else
                ::unlink(path_.c_str());
        } else if (Exists(saved_)) {
            // Someone put their own link in place of ours: both stay.
            warning = name_ +
                      " a changé pendant que totem-sim tournait ; l'ancien lien reste dans " +
                      saved_;
        }
        target_.clear();
        // Done while the lock is still held; after an empty record, Recover claims no link as
        // ours.
        Record({});
    }
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    return warning;
}

std::string PortAlias::Recorded() const {
    char buf[4096];
    const ssize_t n = ::pread(lock_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool PortAlias::Record(const std::string& target) {
    if (lock_ < 0) return false;
    // Emptied first: "/dev/pts/3" written over "/dev/pts/12" would read back as "/dev/pts/32".
    if (::ftruncate(lock_, 0) != 0) return false;
    return ::pwrite(lock_, target.data(), target.size(), 0) == static_cast<ssize_t>(target.size());
}

}  // namespace totem::sim
