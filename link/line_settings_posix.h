#pragma once
// The termios a transmission asks for, as a pure function of what the driver
// reports, so it can be checked without a real port (a pseudo-terminal
// silently ignores the data bits and the parity).
#include <termios.h>

#include <cstdint>
#include <optional>

namespace totem {

// Raw mode (no line editing, echo, signals or CR/LF translation: a Windows
// port is always binary), receiver on, modem lines ignored, the given speed,
// data bits, parity (with input parity checking) and stop bits, no software
// or hardware flow control. nullopt for a value Linux cannot set.
std::optional<termios> BuildLineSettings(const termios& reported, std::uint32_t baudRate,
                                         std::uint8_t byteSize, std::uint8_t parity,
                                         std::uint8_t stopBits);

}  // namespace totem
