#include "tool_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "system_text.h"
#include "totem_version.h"

namespace totem::cli {

void StartTool() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number: this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    std::setlocale(LC_ALL, "");
}

bool FinishOutput(const char* program) {
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int flushError = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) return true;
    std::fprintf(stderr, "%s : écriture sur la sortie standard impossible%s\n", program,
                 SystemError(flushed ? errno : flushError).c_str());
    return false;
}

void PrintVersion(const char* program) { std::printf("%s %s\n", program, TOTEM_VERSION); }

}  // namespace totem::cli
