#pragma once
// How a simulated display answers: plain values, shared with the Windows
// tests that play a display over a serial pair of their own.
#include <cstdint>
#include <vector>

namespace totem::sim {

struct Reply {
    enum Kind {
        Normal,  // to ENQ: ACK; to a block: ACK when sound, NAK otherwise
        Ack,
        Nak,
        Silence,  // answer nothing
        Byte,     // answer `byte`
        HangUp,   // close the line, like an adapter pulled out
    };
    Kind kind = Normal;
    std::uint8_t byte = 0;
    std::uint32_t delayMs = 0;  // wait this long before answering
    std::uint8_t times = 1;     // send the reply byte this many times in a row
};

struct Script {
    Reply toEnq;
    // Replies to the first, second... block of one exchange; Normal past the end.
    std::vector<Reply> toBlocks;
};

}  // namespace totem::sim
