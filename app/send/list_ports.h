#pragma once
// totem-send --list-ports. On Linux: what each name com1 to com12 opens, and
// the serial adapters the system knows by a stable name (list_ports.cpp). On
// Windows: the ports the system lists (list_ports_win32.cpp).
#include <string>

namespace totem {

// The report for this machine and this user.
std::string DescribeSystemPorts();

// The report, for `portsFolder` (the user's ports folder) and `byIdFolder`
// (/dev/serial/by-id). Nothing is opened: opening a serial port can move
// its modem lines, and com1 may be the system console.
std::string DescribePorts(const std::string& portsFolder, const std::string& byIdFolder);

// `text` quoted for a POSIX shell, so a pasted command does what it shows.
std::string ShellQuote(const std::string& text);

}  // namespace totem
