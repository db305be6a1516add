#include <windows.h>
// Needs windows.h before it.
#include <shlobj.h>

#include "platform/state_dir.h"

namespace totem::platform {

std::string SystemStateDir() {
    // The machine's own data, not a user's: the service and the tools run by
    // an administrator find the same journal ("C:\ProgramData\totem").
    wchar_t* folder = nullptr;
    std::string dir;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, folder, -1, nullptr, 0, nullptr, nullptr);
        if (bytes > 1) {
            dir.resize(static_cast<std::size_t>(bytes - 1));
            WideCharToMultiByte(CP_UTF8, 0, folder, -1, dir.data(), bytes, nullptr, nullptr);
            dir += "\\totem";
        }
    }
    CoTaskMemFree(folder);
    return dir;
}

std::string NativePath(std::string path) {
    // UTF-8 never uses the byte of "/" inside a character: a byte for byte
    // change keeps every name, where std::filesystem would go through the
    // ANSI code page.
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace totem::platform
