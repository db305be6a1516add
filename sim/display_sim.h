#pragma once
// A price display played on the master side of a pseudo-terminal, in its own
// thread. The code under test opens DevicePath() like any serial port.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "receiver.h"
#include "sim/error.h"
#include "sim/script.h"

namespace totem::sim {

struct ReceivedByte {
    std::uint8_t byte;
    Clock::time_point at;
};

struct SentByte {
    std::uint8_t byte;
    Clock::time_point at;
};

class DisplaySimulator {
public:
    explicit DisplaySimulator(Script script = {});
    ~DisplaySimulator();
    DisplaySimulator(const DisplaySimulator&) = delete;
    DisplaySimulator& operator=(const DisplaySimulator&) = delete;

    // Opens the pseudo-terminal and starts the display; NoTerminal when the
    // system gives none.
    Result<void> Start();
    // Ends the display at once: its thread never waits on the line, only on
    // the listener, which must not block for long.
    void Stop();

    // The device the sender opens ("/dev/pts/N").
    const std::string& DevicePath() const { return devicePath_; }

    void SetScript(Script script);
    // Called on the display's thread for each event.
    void SetListener(std::function<void(const Event&)> listener);

    // What crossed the line since the last Clear(): the latest kMaxRecords
    // bytes each way and kMaxAccepted blocks; Dropped() counts the rest.
    static constexpr std::size_t kMaxRecords = 1 << 16;
    static constexpr std::size_t kMaxAccepted = 1024;
    std::vector<ReceivedByte> Received() const;
    std::vector<SentByte> Sent() const;
    std::vector<std::uint8_t> ReceivedBytes() const;
    // Payloads of the blocks the display acknowledged.
    std::vector<std::string> Accepted() const;
    void Clear();

    struct DropCounts {
        std::uint64_t received = 0;  // records forgotten, oldest first
        std::uint64_t sent = 0;
        std::uint64_t accepted = 0;
        // Replies never written: the line's output queue was full, or too
        // many were waiting their turn.
        std::uint64_t replies = 0;
    };
    DropCounts Dropped() const;

    // Waits until an EOT has arrived since the last Clear(); false on timeout.
    bool WaitForEot(std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string devicePath_;
};

}  // namespace totem::sim
