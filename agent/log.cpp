/*
 * Turns an event into a single line on stderr, in one of two forms: with the priority prefix that
 * journald reads when stderr is the journal, else with the program's name and a French word for
 * the level.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

#include "agent/log_target.h"

namespace totem::agent {

std::string FormatLogLine(LogLevel level, bool journal, const std::string& line) {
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
    return "totem-agent : " + std::string(word) + text + "\n";
}

void Log(LogLevel level, const std::string& line) {
    // Asked once, at the first call, and kept for the life of the process.
    static const bool journal = StderrIsJournal();
    static std::mutex mutex;
    const std::string text = FormatLogLine(level, journal, line);
    // Held for the write and the flush, so that lines from several threads do not mix.
    std::lock_guard lock(mutex);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace totem::agent
