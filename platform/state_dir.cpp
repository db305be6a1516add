#include "platform/state_dir.h"

namespace totem::platform {

std::string DefaultStateDir(const char* stateDirectory, const char* xdgStateHome,
                            const char* home) {
    if (stateDirectory != nullptr && stateDirectory[0] == '/') {
        // systemd may list several folders, separated by colons: the first is ours.
        const std::string s(stateDirectory);
        return s.substr(0, s.find(':'));
    }
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        return std::string(xdgStateHome) + "/totem";
    }
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/totem";
    return {};
}

}  // namespace totem::platform
