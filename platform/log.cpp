#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/log_target.h"

namespace totem::platform {

namespace {
std::atomic<const char*> g_program{"totem-agent"};
}  // namespace

void SetLogProgram(const char* program) { g_program = program; }

std::string FormatLogLine(LogLevel level, bool journal, const std::string& line,
                          const char* program) {
    // A line break inside a message would start a line with no level.
    std::string text = line;
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    if (journal) {
        // The journal names the program itself.
        const char* priority = level == LogLevel::Error     ? "<3>"
                               : level == LogLevel::Warning ? "<4>"
                                                            : "<6>";
        return priority + text + "\n";
    }
    const char* word = level == LogLevel::Error     ? "erreur : "
                       : level == LogLevel::Warning ? "attention : "
                                                    : "";
    return std::string(program) + " : " + word + text + "\n";
}

namespace {

std::function<void(LogLevel, const std::string&)> g_sink;

}  // namespace

void SetLogSink(std::function<void(LogLevel, const std::string&)> sink) {
    g_sink = std::move(sink);
}

void Log(LogLevel level, const std::string& line) {
    static const bool journal = StderrIsJournal();
    static std::mutex mutex;
    const std::string text = FormatLogLine(level, journal, line, g_program.load());
    std::lock_guard lock(mutex);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    if (g_sink) g_sink(level, text);
}

}  // namespace totem::platform
