/*
 * Holds the rules for head office's users: which names and passwords are accepted, how a password
 * is hashed and checked, and how the list is turned into text and back. ParseUsers and FormatUsers
 * mirror each other, one line per user, and FindUser serves both the test for duplicates and the
 * login. Authenticate joins the two halves, looking the name up and then checking the password
 * against its hash. Nothing here touches the disk.
 */
#include "office/users.h"

#include <sodium.h>

#include <algorithm>

namespace totem::office {
namespace {

// sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, so it may be
// called before each use.
bool Ready() { return sodium_init() >= 0; }

}  // namespace

bool ValidUserName(std::string_view name) {
    if (name.empty() || name.size() > 32 || name.front() < 'a' || name.front() > 'z') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

Result<void> CheckNewPassword(std::string_view password) {
    if (password.size() < kMinPasswordLength)
        return Fail(Code::Refused, "mot de passe trop court (au moins " +
                                       std::to_string(kMinPasswordLength) + " caractères)");
    if (password.size() > kMaxPasswordLength)
        return Fail(Code::Refused, "mot de passe trop long (au plus " +
                                       std::to_string(kMaxPasswordLength) + " octets)");
    // Read as unsigned: where char is signed, the bytes of an accented UTF-8 letter would be
    // negative, fall below 0x20 and be refused.
    for (unsigned char c : password) {
        if (c < 0x20 || c == 0x7F)
            return Fail(Code::Refused, "le mot de passe contient un caractère de contrôle");
    }
    return {};
}

Result<std::string> HashPassword(std::string_view password) {
    if (!Ready()) return Fail(Code::Failed, "libsodium ne démarre pas");
    // crypto_pwhash_str ends its text with a NUL within this size, so the buffer converts directly
    // to a string.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return Fail(Code::Failed, "pas assez de mémoire pour le hachage du mot de passe");
    return std::string(out);
}

// Salt and costs are read from `hash` itself, so hashes made at other costs still verify. When
// libsodium cannot start, no password matches.
bool PasswordMatches(const std::string& hash, std::string_view password) {
    return Ready() && crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

Result<std::vector<User>> ParseUsers(std::string_view text, const std::string& file) {
    std::vector<User> users;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past the line before it is judged, so `continue` cannot loop on it. Blank lines
        // are skipped but counted, which keeps the reported numbers true to the file.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty()) continue;
        auto refuse = [&](const std::string& why) {
            return Fail(Code::Refused, file + ":" + std::to_string(lineNumber) + ": " + why);
        };
        const auto c1 = line.find(':');
        // With fewer than two colons c2 is npos. In "nord:abcde:$argon2id$...", c1 is 4 and c2 is
        // 10, so the role is the 5 characters from position 5.
        const auto c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string_view::npos) return refuse("ligne attendue : nom:rôle:empreinte");
        User u{std::string(line.substr(0, c1)), Role::Lecture, std::string(line.substr(c2 + 1))};
        if (!ValidUserName(u.name)) return refuse("nom d'utilisateur invalide « " + u.name + " »");
        const auto role = ParseRole(line.substr(c1 + 1, c2 - c1 - 1));
        if (!role) return refuse("rôle inconnu pour « " + u.name + " »");
        u.role = *role;
        // The hash is all that follows the second colon, so a third colon is caught here, as is
        // the carriage return of a file with Windows line ends.
        if (u.hash.rfind("$argon2id$", 0) != 0 ||
            u.hash.find_first_of(": \t\r") != std::string::npos)
            return refuse("empreinte Argon2id attendue pour « " + u.name + " »");
        if (FindUser(users, u.name) != nullptr) return refuse("« " + u.name + " » est en double");
        users.push_back(std::move(u));
    }
    return users;
}

std::string FormatUsers(const std::vector<User>& users) {
    std::string out;
    for (const auto& u : users) out += u.name + ":" + RoleName(u.role) + ":" + u.hash + "\n";
    return out;
}

// The pointer leads into `users` and holds only until that vector is changed or destroyed.
const User* FindUser(const std::vector<User>& users, std::string_view name) {
    const auto it =
        std::find_if(users.begin(), users.end(), [&](const User& u) { return u.name == name; });
    return it == users.end() ? nullptr : &*it;
}

std::optional<User> Authenticate(const std::vector<User>& users, std::string_view name,
                                 std::string_view password) {
    // A hash of a random password, made once, for names nobody has.
    static const std::string dummy = [] {
        // Runs on the first call whatever the name, and concurrent first callers wait for it. An
        // empty string means no hash could be made.
        if (!Ready()) return std::string();
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        const auto h =
            HashPassword(std::string_view(reinterpret_cast<char*>(random), sizeof random));
        return h ? *h : std::string();
    }();
    const User* u = FindUser(users, name);
    if (u == nullptr) {
        // The result is dropped on purpose: the call is made for the time it takes, and the answer
        // is a refusal either way.
        if (!dummy.empty()) PasswordMatches(dummy, password);
        return std::nullopt;
    }
    if (!PasswordMatches(u->hash, password)) return std::nullopt;
    return *u;
}

}  // namespace totem::office
