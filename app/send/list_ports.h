#pragma once
// totem-send --list-ports: what each name com1 to com12 opens, and the serial
// adapters the system knows by a stable name.
#include <string>

namespace totem {

// The report, for `portsFolder` (the user's ports folder) and `byIdFolder`
// (/dev/serial/by-id). Nothing is opened: opening a serial port can move
// its modem lines, and com1 may be the system console.
std::string DescribePorts(const std::string& portsFolder, const std::string& byIdFolder);

// `text` quoted for a POSIX shell, so a pasted command does what it shows.
std::string ShellQuote(const std::string& text);

}  // namespace totem
