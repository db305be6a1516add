#pragma once
// How many threads this process runs now: what a client that needs no
// thread of its own must leave as it was.
#include <dirent.h>

namespace totem::testing {

inline int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

}  // namespace totem::testing
