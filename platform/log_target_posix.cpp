#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/log_target.h"

namespace totem::platform {

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat st {};
    // A child of the service keeps the variable with another stderr.
    return ::fstat(2, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace totem::platform
