#pragma once
// Where a service keeps its state, for the service and the tools that read or
// write the same files.
#include <filesystem>
#include <string>

namespace totem::platform {

// $STATE_DIRECTORY (systemd), else $XDG_STATE_HOME/totem, else
// ~/.local/state/totem; empty when none gives an absolute folder.
std::string DefaultStateDir(const char* stateDirectory, const char* xdgStateHome, const char* home);

// This machine's state folder: DefaultStateDir as this process's environment
// gives it on Linux (state_dir_posix.cpp), %ProgramData%\totem on Windows
// (state_dir_win32.cpp). Empty when there is none.
std::string SystemStateDir();

// `path` with this system's separator only: Windows takes "/" as well as
// "\\", and a path that mixes them reads as two paths in a log.
std::string NativePath(std::string path);

// `name` in `dir`, with this system's separator only.
std::string PathIn(const std::string& dir, const std::string& name);

// Our paths are UTF-8 text: on Windows a narrow path would be read in the
// ANSI code page, and « C:\\stations\\été » would name another folder.
std::filesystem::path PathOfUtf8(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// `name` in SystemStateDir, with the system's separator; empty when there is none.
std::string SystemStatePath(const std::string& name);

}  // namespace totem::platform
