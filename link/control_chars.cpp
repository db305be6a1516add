/*
 * Maps a control byte to a string literal: 0x15 gives "NAK", 0x41 gives nullptr.
 */
#include "control_chars.h"

namespace totem {

const char* ControlName(std::uint8_t b) {
    switch (b) {
        case STX: return "STX";
        case ETX: return "ETX";
        case EOT: return "EOT";
        case ENQ: return "ENQ";
        case ACK: return "ACK";
        case NAK: return "NAK";
        default: return nullptr;
    }
}

}  // namespace totem
