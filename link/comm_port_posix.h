#pragma once
// What the Linux port adds to comm_port.h: the machine's system console, as
// the kernel lists it in sysfs, and the open that refuses it. On some machines
// the console is /dev/ttyS0, the first serial port: price frames must never go
// where the kernel writes its messages.
#include <sys/types.h>

#include <string>
#include <vector>

#include "comm_port.h"

namespace totem {

// The device numbers listed in <sysfsRoot>/class/tty/console/active, each
// read from <sysfsRoot>/class/tty/<name>/dev; empty when sysfs says nothing.
std::vector<dev_t> ConsoleDevices(const std::string& sysfsRoot);

// Whether `device` is /dev/console or one of the ConsoleDevices.
bool IsSystemConsole(dev_t device, const std::string& sysfsRoot);

// OpenCommPort on Linux, with the console list read under sysfsRoot ("/sys").
CommHandle OpenSerialDevice(const std::string& sysfsRoot, const std::string& devicePath,
                            std::uint32_t baudRate, std::uint8_t byteSize, std::uint8_t parity,
                            std::uint8_t stopBits, PortOpenError* error);

}  // namespace totem
