#include <windows.h>
// Needs windows.h before it.
#include <psapi.h>

#include "platform/process_stats.h"

namespace totem::platform {

ProcessStats ReadProcessStats() {
    ProcessStats s;
    HANDLE self = GetCurrentProcess();
    PROCESS_MEMORY_COUNTERS_EX memory{};
    if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        s.residentBytes = static_cast<double>(memory.WorkingSetSize);
        s.virtualBytes = static_cast<double>(memory.PrivateUsage);
    }
    FILETIME created, ended, kernel, user;
    if (GetProcessTimes(self, &created, &ended, &kernel, &user)) {
        const auto ticks = [](const FILETIME& t) {
            return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                       t.dwLowDateTime);
        };
        s.cpuSeconds = (ticks(kernel) + ticks(user)) / 1e7;  // 100 ns ticks
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles)) s.openFds = handles;
    return s;
}

}  // namespace totem::platform
