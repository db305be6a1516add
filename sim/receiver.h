#pragma once
// What the display makes of the bytes it receives, one at a time: a pure state
// machine, so it can be tested and fuzzed without a line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace totem::sim {

using Clock = std::chrono::steady_clock;

// What the simulator reports as it goes, for a readable log.
struct Event {
    enum Kind {
        EnqReceived,
        BlockReceived,  // payload, bccOk, headerOk set
        Replied,        // byte set
        EotReceived,
        StrayByte,  // a byte outside any block; byte set
        HungUp,
    };
    Event(Kind k) : kind(k) {}  // NOLINT: Emit({Event::EotReceived}) reads well
    Kind kind;
    std::uint8_t byte = 0;
    std::string payload;
    bool headerOk = false;
    bool bccOk = false;
    std::uint8_t bcc = 0;
    std::uint8_t expectedBcc = 0;
};

class Receiver {
public:
    // A sender writes a block and its BCC back to back; a longer silence
    // means it gave up, and whatever was half-heard is forgotten.
    static constexpr std::chrono::milliseconds kResyncPause{300};
    // Past this, what is being collected is no block of ours.
    static constexpr std::size_t kLongestBlock = 256;

    Receiver() { block_.reserve(kLongestBlock + 1); }

    // Takes the byte `b`, which arrived at `at`. Returns EnqReceived,
    // BlockReceived, EotReceived or StrayByte when the byte completes one.
    std::optional<Event> Take(std::uint8_t b, Clock::time_point at);

private:
    enum class State { Idle, InBlock, AwaitBcc };
    std::optional<Event> TakeIdle(std::uint8_t b);
    Event Complete(std::uint8_t bcc) const;
    std::uint8_t ExpectedBcc() const;

    State state_ = State::Idle;
    std::vector<std::uint8_t> block_;  // STX up to ETX
    std::optional<Clock::time_point> last_;
};

}  // namespace totem::sim
