#pragma once
#include <cstdint>

// The control characters of the link with the display.
namespace totem {
inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ENQ = 0x05;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;

// Short name of a control byte ("ENQ", "ACK", ...), or nullptr for any other byte.
const char* ControlName(std::uint8_t b);
}  // namespace totem
