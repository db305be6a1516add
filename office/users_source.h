#pragma once
// The users file as the service reads it: again whenever it changes on the
// disk (totem-office user add/remove/passwd while the service runs), so
// that a removed user's sessions end and a role change holds at once.
// Thread-safe.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "office/users.h"

namespace totem::office {

class UsersSource {
public:
    explicit UsersSource(std::string path) : path_(std::move(path)) {}
    // Reads it now, or why it cannot be used.
    Result<void> Load();
    // Reads it again when it changed since; true when it did. A file that
    // can no longer be read keeps the users last read, and says so once:
    // its first failure is returned, the next ones are no change.
    Result<bool> Refresh();
    std::optional<User> Find(const std::string& name) const;
    std::optional<Role> RoleOf(const std::string& name) const;
    // Checks the password against the hash (Argon2id: a fraction of a
    // second); the same time whether the name exists or not.
    std::optional<User> Authenticate(const std::string& name, const std::string& password) const;
    std::size_t Count() const;

private:
    struct Stamp {
        std::filesystem::file_time_type time{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> StampNow() const;

    const std::string path_;
    mutable std::mutex mutex_;
    std::vector<User> users_;
    std::optional<Stamp> stamp_;
    bool failing_ = false;
};

}  // namespace totem::office
