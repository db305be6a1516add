#pragma once
// totem-send --list-ports on Windows: the serial ports the system lists, as
// the names totem-send takes. The report is made here from plain values; the
// registry and the setup API are read in list_ports_win32.cpp.
#include <string>
#include <vector>

namespace totem {

struct SystemPort {
    std::string name;          // as the system names it: "COM3"
    std::string kernelDevice;  // "\Device\Serial0", "\Device\VCP0"
    std::string friendlyName;  // "USB-SERIAL CH340 (COM3)"; empty when the setup API gives none
};

// One line a port, in the order of their numbers (COM2 before COM10), each
// with the name to give --port and the device it opens.
std::string FormatSystemPorts(std::vector<SystemPort> ports);

}  // namespace totem
