/*
 * Ends a tool's output and prints its version line.
 */
#include "tool_start.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system_text.h"
#include "totem_version.h"

namespace totem::cli {

bool FinishOutput(const char* program) {
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    // Saved before fclose, which may change errno: the message gives this value when the flush
    // failed, and the later one when only the close did.
    const int flushError = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) return true;
    std::fprintf(stderr, "%s : écriture sur la sortie standard impossible%s\n", program,
                 SystemError(flushed ? errno : flushError).c_str());
    return false;
}

void PrintVersion(const char* program) { std::printf("%s %s\n", program, TOTEM_VERSION); }

}  // namespace totem::cli
