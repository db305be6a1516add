#pragma once
// A price display played on the master side of a pseudo-terminal, in its own
// thread. The code under test opens DevicePath() like any serial port.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace totem::sim {

using Clock = std::chrono::steady_clock;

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

struct ReceivedByte {
    std::uint8_t byte;
    Clock::time_point at;
};

struct SentByte {
    std::uint8_t byte;
    Clock::time_point at;
};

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

class DisplaySimulator {
public:
    explicit DisplaySimulator(Script script = {});
    ~DisplaySimulator();
    DisplaySimulator(const DisplaySimulator&) = delete;
    DisplaySimulator& operator=(const DisplaySimulator&) = delete;

    // Opens the pseudo-terminal and starts the display. False with a message
    // when the system gives no pseudo-terminal.
    bool Start(std::string* error = nullptr);
    void Stop();

    // The device the sender opens ("/dev/pts/N").
    const std::string& DevicePath() const { return devicePath_; }

    void SetScript(Script script);
    void SetListener(std::function<void(const Event&)> listener);

    // What crossed the line since the last Clear().
    std::vector<ReceivedByte> Received() const;
    std::vector<SentByte> Sent() const;
    std::vector<std::uint8_t> ReceivedBytes() const;
    // Payloads of the blocks the display acknowledged.
    std::vector<std::string> Accepted() const;
    void Clear();

    // Waits until an EOT has arrived since the last Clear(); false on timeout.
    bool WaitForEot(std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string devicePath_;
};

}  // namespace totem::sim
