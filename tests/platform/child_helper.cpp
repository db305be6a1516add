// The child the child-process tests run. "say CODE ARGS...": each argument
// on a line of its own to stdout, "fin" to stderr, exit CODE. "hang FILE":
// writes its process id to FILE (its sign of life), then waits to be killed.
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
    return 100;
}
