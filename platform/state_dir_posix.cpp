#include <cstdlib>

#include "platform/state_dir.h"

namespace totem::platform {

std::string SystemStateDir() {
    return DefaultStateDir(std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"),
                           std::getenv("HOME"));
}

std::string SystemStatePath(const std::string& name) {
    const std::string dir = SystemStateDir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

}  // namespace totem::platform
