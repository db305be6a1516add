#pragma once
// What totem-sim prints, kept away from the display it plays: the display's
// thread hands each event to an EventLog and never waits on the output; one
// printer thread takes them out and writes them. The log stays bounded
// whatever comes down the line: a run of noise (bytes outside any block) is
// one entry with a count, and past kMaxQueued entries waiting for a slow
// output the rest are counted, not kept.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "receiver.h"

namespace totem::sim {

struct LogEntry {
    Event event{Event::StrayByte};
    std::uint64_t strays = 0;               // StrayByte: how many bytes in the run
    std::vector<std::uint8_t> firstStrays;  // the first few of them
    std::uint64_t lostBefore = 0;           // entries dropped just before this one
};

class EventLog {
public:
    static constexpr std::size_t kMaxQueued = 1024;
    static constexpr std::size_t kStraysShown = 8;

    // From the display's thread: takes the lock only to queue.
    void Push(const Event& e);
    // The next entry, waiting up to `wait`; nullopt when none came, or once
    // closed and empty.
    std::optional<LogEntry> Pop(std::chrono::milliseconds wait);
    void Close();
    // Closed, and every entry taken.
    bool Done();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LogEntry> queue_;
    std::uint64_t lost_ = 0;
    bool closed_ = false;
};

// Entries as lines of text. "ENQ reçu" and its reply share a line; a line
// left open by silence is closed by whatever comes next. Consecutive runs of
// noise are one line.
class LogFormatter {
public:
    // The text for `entry`; a run of noise is held back (it may go on) until
    // something else comes or Flush().
    std::string Take(const LogEntry& entry);
    // What is held back, now.
    std::string Flush();
    bool Holding() const { return strays_ > 0; }

private:
    std::string Format(const LogEntry& entry);
    std::string CloseLine(const char* reply);

    bool lineOpen_ = false;
    std::string prices_;  // printed under the block's line once it is closed
    std::uint64_t strays_ = 0;
    std::vector<std::uint8_t> firstStrays_;
};

}  // namespace totem::sim
