#pragma once
// Head office's users: one line each in the users file, "name:role:hash",
// the hash an Argon2id string from libsodium (its salt and costs inside).
// Parsing, formatting and the password checks; users_file.h reads and
// writes the file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "office/error.h"
#include "office/roles.h"

namespace totem::office {

struct User {
    std::string name;
    Role role = Role::Lecture;
    std::string hash;
};

// 1 to 32 of [a-z0-9._-], starting with a letter: safe in the file, in a
// log line and in a cookie.
bool ValidUserName(std::string_view name);

inline constexpr std::size_t kMinPasswordLength = 12;
inline constexpr std::size_t kMaxPasswordLength = 1024;
// Long enough, and no control character (a pasted line break...).
Result<void> CheckNewPassword(std::string_view password);

// Argon2id at libsodium's interactive costs (64 MiB, 2 passes): a login
// answers in a fraction of a second, a stolen file costs that per guess.
Result<std::string> HashPassword(std::string_view password);
bool PasswordMatches(const std::string& hash, std::string_view password);

// One refused line makes the whole file refused ("FILE:LINE: reason"):
// a users file that is half read would lock someone out or in.
Result<std::vector<User>> ParseUsers(std::string_view text, const std::string& file);
std::string FormatUsers(const std::vector<User>& users);

const User* FindUser(const std::vector<User>& users, std::string_view name);

// The user when the name and password match. An unknown name costs the
// same hash as a known one, so the time taken does not tell which names
// exist.
std::optional<User> Authenticate(const std::vector<User>& users, std::string_view name,
                                 std::string_view password);

}  // namespace totem::office
