#pragma once
// What the exchange tests share: a simulated display on a real
// pseudo-terminal, and a private ports folder so "comN" can be pointed at it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/control_chars.h"
#include "link/link_state.h"
#include "link/price_block.h"
#include "ports_home.h"
#include "sim/display_sim.h"

namespace totem::testing {

inline const std::string kTestPayload = "81,11172,22213,33334,44465,55596,666";

// Replies well inside their window, and well past it: a loaded machine may
// be late by a good part of a window, never by this much.
inline constexpr std::uint32_t kInTimeMs = 150;
inline constexpr std::uint32_t kLateMs = 450;

// A started simulator; a test that cannot have one fails at once.
class SimulatedDisplay : public sim::DisplaySimulator {
public:
    explicit SimulatedDisplay(sim::Script script = {}) : sim::DisplaySimulator(std::move(script)) {
        const auto started = Start();
        started_ = started.has_value();
        EXPECT_TRUE(started_) << platform::Said(started.error());
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// Waits until `done()` holds, looking every few milliseconds; false when it
// still does not after `timeout`.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A link set up as the panel sets it, to send `payload` to `port` at 1200 baud.
inline LinkState LinkTo(const std::string& port, std::string payload = {}) {
    LinkState link;
    link.portName = port;
    link.port = ResolvePortName(port);
    link.baudRate = 1200;
    link.payload = std::move(payload);
    return link;
}

// The bytes of one whole exchange, to compare with what the display received.
class Line {
public:
    explicit Line(std::string payload) : block_(*BuildBlock(payload)) {}
    Line& Enq() { return Byte(ENQ); }
    Line& Eot() { return Byte(EOT); }
    Line& Block() {
        bytes_.insert(bytes_.end(), block_.bytes.begin(),
                      block_.bytes.begin() + static_cast<std::ptrdiff_t>(block_.length));
        return Byte(block_.bcc);
    }
    Line& Byte(std::uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    PriceBlock block_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace totem::testing
