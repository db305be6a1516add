/*
 * Picks the state folder from three environment values, in order, taking the first that starts
 * with a slash: a relative one counts as unset. DefaultJournalPath passes an empty answer on.
 */
#include "state_dir.h"

#include <cstdlib>

#include "journal.h"

namespace totem::agent {

std::string DefaultStateDir(const char* stateDirectory, const char* xdgStateHome,
                            const char* home) {
    if (stateDirectory != nullptr && stateDirectory[0] == '/') {
        // systemd may list several folders, separated by colons: the first is ours.
        const std::string s(stateDirectory);
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; without a colon, find returns npos and the
        // whole string is kept.
        return s.substr(0, s.find(':'));
    }
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        return std::string(xdgStateHome) + "/totem";
    }
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/totem";
    return {};
}

std::string DefaultJournalPath() {
    const std::string dir = DefaultStateDir(std::getenv("STATE_DIRECTORY"),
                                            std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    return dir.empty() ? std::string() : dir + "/" + kJournalFile;
}

}  // namespace totem::agent
