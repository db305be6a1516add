#pragma once
// Where the tests find the built totem.exe: two folders above them in the
// build tree (build-win32/tests/wine/ -> build-win32/).
#include <windows.h>

#include <string>

namespace totem::wine {

inline std::wstring ProgramPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    for (int i = 0; i < 3; ++i) path = path.substr(0, path.find_last_of(L'\\'));
    return path + L"\\totem.exe";
}

}  // namespace totem::wine
