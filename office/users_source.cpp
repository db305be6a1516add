/*
 * Keeps the users in memory and reads the file again when its time or size differs from the last
 * reading. Load fills the list once, Refresh renews it, and the other methods answer from it. The
 * mutex guards the list, the stamp and the failure flag, and is not held while the file is read or
 * a password hashed.
 */
#include "office/users_source.h"

#include "office/users_file.h"

namespace totem::office {

// No stamp when the file is missing or cannot be looked at.
std::optional<UsersSource::Stamp> UsersSource::StampNow() const {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path_, ec);
    if (ec) return std::nullopt;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec) return std::nullopt;
    return Stamp{time, size};
}

Result<void> UsersSource::Load() {
    // Taken before the reading: if the file changes in between, the kept stamp is the older one
    // and the next Refresh reads again.
    const auto stamp = StampNow();
    auto users = ReadUsersFile(path_, true);
    if (!users) return tl::unexpected(users.error());
    std::lock_guard lock(mutex_);
    users_ = std::move(*users);
    stamp_ = stamp;
    return {};
}

Result<bool> UsersSource::Refresh() {
    const auto stamp = StampNow();
    {
        std::lock_guard lock(mutex_);
        // Two absent stamps are equal, so a file that stays missing is no change. One that
        // disappears is a change, and gives an empty list.
        if (stamp == stamp_) return false;
    }
    // The file is replaced whole by its writer: a read sees the old one or
    // the new one.
    auto users = ReadUsersFile(path_, true);
    std::lock_guard lock(mutex_);
    if (!users) {
        // stamp_ is left as it was, so the next call tries the file again.
        const bool first = !failing_;
        failing_ = true;
        if (first) return tl::unexpected(users.error());
        return false;
    }
    failing_ = false;
    users_ = std::move(*users);
    stamp_ = stamp;
    return true;
}

// Gives a copy, since a pointer into users_ would dangle once Refresh replaces the list.
std::optional<User> UsersSource::Find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const User* u = FindUser(users_, name);
    if (u == nullptr) return std::nullopt;
    return *u;
}

std::optional<Role> UsersSource::RoleOf(const std::string& name) const {
    const auto u = Find(name);
    if (!u) return std::nullopt;
    return u->role;
}

std::optional<User> UsersSource::Authenticate(const std::string& name,
                                              const std::string& password) const {
    std::vector<User> users;
    {
        std::lock_guard lock(mutex_);
        users = users_;  // the hash takes its time: not under the lock
    }
    // Qualified, because the member of the same name hides the free function.
    return office::Authenticate(users, name, password);
}

std::size_t UsersSource::Count() const {
    std::lock_guard lock(mutex_);
    return users_.size();
}

}  // namespace totem::office
