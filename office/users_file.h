#pragma once
// The users file on disk: read only when nobody else may read it, written
// whole to a new file that then takes the old one's place, so a crash
// leaves the old file or the new one, never half of one.
#include <string>
#include <vector>

#include "office/users.h"

namespace totem::office {

// Read as every secret file is: a file that its group or others may read
// or write is refused, as ssh refuses such a key. A missing file is an
// empty list when `mayBeMissing`.
Result<std::vector<User>> ReadUsersFile(const std::string& path, bool mayBeMissing);

// Mode 0600, with the owner and group of the file it replaces (the service
// that reads it keeps its access when root edits it).
Result<void> WriteUsersFile(const std::string& path, const std::vector<User>& users);

// Held around a read, change and write, so two commands run at once do not
// lose one's change; waits a few seconds for the other, then gives up.
class UsersFileLock {
public:
    static Result<UsersFileLock> Take(const std::string& usersPath);
    UsersFileLock(UsersFileLock&& other) noexcept;
    UsersFileLock& operator=(UsersFileLock&&) = delete;
    ~UsersFileLock();

private:
    explicit UsersFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace totem::office
