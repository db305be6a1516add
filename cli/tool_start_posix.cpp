#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

#include "tool_start.h"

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

std::vector<std::string> ToolArguments(int argc, char** argv) {
    // The arguments are already UTF-8, as the terminal typed them.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace totem::cli
