#include "port_alias.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "link/port_names.h"

namespace totem::sim {

bool PortAlias::Make(const std::string& name, const std::string& device, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = what;
        return false;
    };
    const auto n = ComNumber(name);
    const std::string folder = PortsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!n || folder.empty()) return fail("--as attend un nom comN (com1 à com255)");
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0755);
    }
    path_ = folder + "/com" + std::to_string(*n);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        saved_ = path_ + ".avant-totem-sim";
        if (::rename(path_.c_str(), saved_.c_str()) != 0) {
            saved_.clear();
            return fail(path_ + " : " + std::strerror(errno));
        }
    }
    if (::symlink(device.c_str(), path_.c_str()) != 0) {
        const std::string why = path_ + " : " + std::strerror(errno);
        Restore();
        return fail(why);
    }
    target_ = device;
    return true;
}

void PortAlias::Restore() {
    if (!target_.empty()) {
        char buf[4096];
        const ssize_t n = ::readlink(path_.c_str(), buf, sizeof buf - 1);
        // Only our own link goes: someone may have replaced it meanwhile.
        if (n >= 0 && std::string(buf, static_cast<std::size_t>(n)) == target_)
            ::unlink(path_.c_str());
        target_.clear();
    }
    if (!saved_.empty()) ::rename(saved_.c_str(), path_.c_str());
    saved_.clear();
}

}  // namespace totem::sim
