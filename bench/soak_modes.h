#pragma once
// The faults a soak draws from: how the display answers, what the sender
// sends, and what the sender must then print.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/display_sim.h"

namespace totem::soak {

// One exchange and what must come of it.
struct Step {
    sim::Script script;
    // The display acknowledges the block within the reply window: the one
    // case where the sender must print OK.
    bool acceptsInTime = false;
    // The display acknowledges the block, but after the window: no sender
    // can see it, so it must print ko.
    bool acceptsLate = false;
    bool hangsUp = false;  // the line is gone after ENQ: no EOT reaches it
};

// A fault: one exchange, or two on the same line where the first leaves
// something behind for the second (a late reply, an XOFF).
struct Mode {
    std::string name;  // "nak-once", "late-ack-to-block 437 ms"...
    std::vector<Step> steps;
    // Before the second exchange: time for the display to have sent all it
    // had still to send.
    std::uint32_t settleMs = 0;
};

// One fault mode, drawn at random; the same generator state gives the same mode.
Mode DrawMode(std::mt19937_64& rng);

// totem-send's arguments after --port: random prices (sometimes none, or
// --empty), every one given as --name=value so no text is taken for an option.
std::vector<std::string> DrawPrices(std::mt19937_64& rng);

}  // namespace totem::soak
