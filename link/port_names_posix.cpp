#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>

#include "port_names.h"

namespace totem {

bool IsPortName(std::string_view name) {
    return ComNumber(name) || (!name.empty() && name[0] == '/');
}

std::string PortsFolder(const char* xdgConfigHome, const char* home) {
    // Relative values of these variables are to be ignored.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        return std::string(xdgConfigHome) + "/totem/ports";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/totem/ports";
    return {};
}

PortPath ResolvePortName(std::string_view name, const std::string& portsFolder) {
    const auto notFound = [] { return PortPath{{}, {PortError::NotFound, 0, {}}}; };
    // The system would stop reading a path at a zero byte and open another device.
    if (name.find('\0') != std::string_view::npos) return notFound();
    if (!name.empty() && name[0] == '/') return {std::string(name), {}};
    const auto n = ComNumber(name);
    if (!n) return notFound();
    const std::string fallback = "/dev/ttyS" + std::to_string(*n - 1);
    if (portsFolder.empty()) return {fallback, {}};
    const auto unreadable = [](int err) {
        return PortPath{{}, {PortError::FolderUnreadable, err, SystemErrorText(err)}};
    };
    // Only a folder that is not there at all means "no links". Anything else
    // in its place (a file, a link to a disk that is not mounted, a folder we
    // may not look into) could stand for links we cannot see, and another
    // port must not be opened in their place.
    struct stat st {};
    if (::lstat(portsFolder.c_str(), &st) != 0) {
        return errno == ENOENT ? PortPath{fallback, {}} : unreadable(errno);
    }
    if (::stat(portsFolder.c_str(), &st) != 0) return unreadable(errno);
    if (!S_ISDIR(st.st_mode)) return unreadable(ENOTDIR);
    const std::string link = portsFolder + "/com" + std::to_string(*n);
    // lstat, not stat: a link whose adapter is unplugged must fail to open,
    // not fall back to another port.
    if (::lstat(link.c_str(), &st) == 0) return {link, {}};
    if (errno != ENOENT) return unreadable(errno);
    return {fallback, {}};
}

PortPath ResolvePortName(std::string_view name) {
    return ResolvePortName(name, PortsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::string NoDeviceReason(std::string_view name, const PortOpenError& error) {
    if (error.kind == PortError::FolderUnreadable)
        return "dossier des ports illisible : " + error.osMessage;
    return "« " + std::string(name) +
           " » n'est pas un port (com1 à com255, ou le chemin d'un périphérique)";
}

}  // namespace totem
