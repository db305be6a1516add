#include "log.h"

#include <cstdio>
#include <mutex>

namespace totem::agent {

void Log(LogLevel level, const std::string& line) {
    (void)level;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "totem-agent : %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace totem::agent
