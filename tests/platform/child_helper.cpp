// The child the child-process tests run. "say CODE ARGS...": each argument
// on a line of its own to stdout, "fin" to stderr, exit CODE. "hang FILE":
// writes its process id to FILE (its sign of life), then waits to be killed.
// "files": the descriptors it holds past its standard three, one a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "say") == 0) {
        for (int i = 3; i < argc; ++i) std::printf("%s\n", argv[i]);
        std::fputs("fin", stderr);
        return std::atoi(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "hang") == 0) {
        std::ofstream(argv[2]) << getpid();
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
#ifndef _WIN32
    if (argc == 2 && std::strcmp(argv[1], "files") == 0) {
        for (int fd = 3; fd < 1024; ++fd) {
            if (fcntl(fd, F_GETFD) != -1) std::printf("%d\n", fd);
        }
        return 0;
    }
#endif
    return 100;
}
