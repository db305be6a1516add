#pragma once
// What every one of our command-line tools does first and last. One file
// per platform for the start and the arguments (tool_start_posix.cpp,
// tool_start_win32.cpp).
#include <string>
#include <vector>

namespace totem::cli {

// Opens on /dev/null whichever of descriptors 0, 1 and 2 is closed, so that
// no port or file the tool opens later takes one of them (a trace written
// on "stderr" would go down the line). Then takes the user's locale, so the
// system's messages come in French where that is installed.
void StartTool();

// The arguments after the program's name, in UTF-8: argv on Linux, the wide
// command line on Windows.
std::vector<std::string> ToolArguments(int argc, char** argv);

// Flushes and closes standard output. False, with a message on stderr, when
// what was printed did not all reach it (a full disk, a closed pipe).
bool FinishOutput(const char* program);

// "totem-send 1.0.0.1" on standard output.
void PrintVersion(const char* program);

}  // namespace totem::cli
