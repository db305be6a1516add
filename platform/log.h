#pragma once
// A service's log: one line per event on stderr, which journald keeps. Each
// line has a level, so that failures can be found among the events: a
// "<3>" prefix for the journal (journalctl -p err), words on a terminal.
#include <functional>
#include <string>

namespace totem::platform {

enum class LogLevel { Error, Warning, Info };

void Log(LogLevel level, const std::string& line);

inline void LogError(const std::string& line) { Log(LogLevel::Error, line); }
inline void LogWarning(const std::string& line) { Log(LogLevel::Warning, line); }
inline void LogInfo(const std::string& line) { Log(LogLevel::Info, line); }
// An event worth a line and nothing more.
inline void LogLine(const std::string& line) { Log(LogLevel::Info, line); }

// Every line, as written, also goes to `sink` (the Windows service's file
// and event log). Set before the threads start.
void SetLogSink(std::function<void(LogLevel level, const std::string& text)> sink);

// The program each line names on a terminal: "totem-agent" unless a main
// says otherwise, once, before its first line.
void SetLogProgram(const char* program);

// The line as written, newline included; `journal`: for the journal.
std::string FormatLogLine(LogLevel level, bool journal, const std::string& line,
                          const char* program = "totem-agent");

}  // namespace totem::platform
