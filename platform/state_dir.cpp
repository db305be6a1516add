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

std::string PathIn(const std::string& dir, const std::string& name) {
    std::string path = NativePath(dir);
    const char separator = NativePath("/")[0];  // what "/" becomes here
    if (!path.empty() && path.back() != separator) path += separator;
    return path + NativePath(name);
}

std::filesystem::path PathOfUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string SystemStatePath(const std::string& name) {
    const std::string dir = SystemStateDir();
    return dir.empty() ? std::string() : PathIn(dir, name);
}

}  // namespace totem::platform
