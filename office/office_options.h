#pragma once
// totem-office's command line: the command's words (user add NAME...), its
// options before or after its operand.
#include <optional>
#include <string>
#include <vector>

#include "office/error.h"
#include "office/instant.h"
#include "office/roles.h"

namespace totem::office {

// Exit codes, as the manual lists them.
enum OfficeExit {
    kExitOk = 0,
    kExitFailed = 1,   // a file, the store or the broker failed
    kExitRefused = 2,  // the command line, a setting or an input was refused; nothing changed
};

enum class OfficeCommand { Help, Version, UserAdd, UserList, UserRemove, UserPasswd, Audit, Serve };

struct OfficeOptions {
    OfficeCommand command = OfficeCommand::Help;
    std::string userName;
    std::optional<Role> role;
    std::optional<int> passwordFd;
    std::string configFile;  // empty: kDefaultSettingsFile when it exists
    std::string usersFile;   // over the settings' users_file
    std::string stateDir;    // over the settings' state_dir
    std::optional<Instant> since;
    bool csv = false;
    bool check = false;     // audit: walk its chain
    std::string readyFile;  // serve: its address there once it serves
};

// `args` without the program name; the error is French, for stderr.
Result<OfficeOptions> ParseOfficeOptions(const std::vector<std::string>& args);

extern const char* const kOfficeUsage;

}  // namespace totem::office
