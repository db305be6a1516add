#include <windows.h>

#include <string>

#include "platform/thread_name.h"

namespace totem::platform {

// SetThreadDescription exists from Windows 10 1607 on: looked up, not linked.
void SetThreadName(const std::string& name) {
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (describe == nullptr) return;
    const std::wstring wide(name.begin(), name.end());  // our names are ASCII
    describe(GetCurrentThread(), wide.c_str());
}

}  // namespace totem::platform
