/*
 * Picks the state folder from the environment systemd or the session gives; "/" is already the
 * only separator.
 */
#include <cstdlib>

#include "platform/state_dir.h"

namespace totem::platform {

std::string SystemStateDir() {
    return DefaultStateDir(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"),
                           std::getenv("HOME"));
}

std::string NativePath(std::string path) { return path; }

}  // namespace totem::platform
