// user add / passwd / remove / list: read the file, change it under its
// lock, write it whole.
#include <algorithm>

#include "fleet/fleet_tables.h"
#include "office/commands.h"
#include "office/password_input.h"
#include "office/users_file.h"

namespace totem::office {
namespace {

// Hands `code` back so that a caller can report and leave in one statement.
int Say(std::FILE* err, const std::string& why, int code) {
    std::fprintf(err, "totem-office : %s\n", why.c_str());
    return code;
}

// The new hash, asked before the lock is taken: a person typing must not
// hold every other command back.
Result<std::string> NewHash(const OfficeOptions& o) {
    auto password = ReadNewPassword(o.userName, o.passwordFd);
    if (!password) return tl::unexpected(password.error());
    auto hash = HashPassword(*password);
    std::fill(password->begin(), password->end(), '\0');
    return hash;
}

}  // namespace

// Reads the list twice: once without the lock, to answer `list` and to refuse early, then again
// under the lock, to make the change. Only the second reading is ever written back.
int RunUserCommand(const OfficeOptions& o, const OfficeSettings& s, std::FILE* out,
                   std::FILE* err) {
    const std::string& path = s.usersFile;
    // A missing file counts as an empty list, so the first `user add` can create it.
    auto users = ReadUsersFile(path, true);
    if (!users) return Say(err, platform::Said(users.error()), kExitFailed);

    // Listing changes nothing and the file is replaced whole by its writer, so no lock is needed.
    // The hashes stay out of the table.
    if (o.command == OfficeCommand::UserList) {
        std::vector<std::vector<std::string>> rows{{"NOM", "RÔLE"}};
        for (const auto& u : *users) rows.push_back({u.name, RoleName(u.role)});
        std::fputs(fleet::FormatTable(rows).c_str(), out);
        return kExitOk;
    }
    // Tested before the password is asked, so that nobody types one for a command that is bound to
    // be refused.
    const bool exists = FindUser(*users, o.userName) != nullptr;
    if (o.command == OfficeCommand::UserAdd && exists)
        return Say(err, "l'utilisateur « " + o.userName + " » existe déjà", kExitRefused);
    if (o.command != OfficeCommand::UserAdd && !exists)
        return Say(err, "pas d'utilisateur « " + o.userName + " » dans " + path, kExitRefused);

    std::string hash;
    // Removing a user needs no password, and `hash` stays empty and unused.
    if (o.command != OfficeCommand::UserRemove) {
        auto h = NewHash(o);
        if (!h) return Say(err, platform::Said(h.error()), kExitRefused);
        hash = *h;
    }

    // Held until the function returns, so it covers the second reading, the change and the write.
    auto lock = UsersFileLock::Take(path);
    if (!lock) return Say(err, platform::Said(lock.error()), kExitFailed);
    // Read again under the lock: another command may have changed it.
    users = ReadUsersFile(path, true);
    if (!users) return Say(err, platform::Said(users.error()), kExitFailed);
    // Searched anew, since the first answer may be out of date: of two commands adding the same
    // name at once, both can pass the first test, and the second to get the lock is stopped below.
    auto it = std::find_if(users->begin(), users->end(),
                           [&](const User& u) { return u.name == o.userName; });
    std::string done;
    switch (o.command) {
        case OfficeCommand::UserAdd:
            if (it != users->end())
                return Say(err, "l'utilisateur « " + o.userName + " » existe déjà", kExitRefused);
            // `role` is read without a test: a UserAdd must come with one set.
            users->push_back({o.userName, *o.role, hash});
            done = "utilisateur « " + o.userName + " » ajouté (" + RoleName(*o.role) + ")";
            break;
        case OfficeCommand::UserPasswd:
            if (it == users->end())
                return Say(err, "pas d'utilisateur « " + o.userName + " »", kExitRefused);
            // Changed in place, so the user keeps both role and position in the file.
            it->hash = hash;
            done = "mot de passe de « " + o.userName + " » changé";
            break;
        case OfficeCommand::UserRemove:
            if (it == users->end())
                return Say(err, "pas d'utilisateur « " + o.userName + " »", kExitRefused);
            users->erase(it);
            done = "utilisateur « " + o.userName + " » retiré";
            break;
        default: return kExitRefused;
    }
    if (auto w = WriteUsersFile(path, *users); !w)
        return Say(err, platform::Said(w.error()), kExitFailed);
    // Printed once the new file is in place, so the message is not shown for a change that failed.
    std::fprintf(out, "%s\n", done.c_str());
    return kExitOk;
}

}  // namespace totem::office
