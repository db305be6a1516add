/*
 * Turns the display's events into log text in two stages. Push merges or queues events under a
 * mutex on one thread, and Pop hands them to another. LogFormatter takes no lock, so its calls
 * must stay on one thread; it carries an open line, the prices to print under it and a held run of
 * strays from one entry to the next. To finish, a caller uses Close, pops until Done, then calls
 * Flush for strays still held.
 */
#include "event_log.h"

#include <cstdio>

#include "decode_prices.h"
#include "link/control_chars.h"
#include "link/price_block.h"

namespace totem::sim {

namespace {

std::string ByteName(std::uint8_t b) {
    if (const char* n = ControlName(b)) return n;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
}

std::string Hex2(std::uint8_t b) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    return hex;
}

// A payload as the log shows it: what the line carries (printable ASCII) as
// it is, any other byte in hex, and no more than a real block holds, so
// noise that happens to start with STX cannot fill the log or a terminal.
std::string ShownPayload(const std::string& payload) {
    std::string out;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (i == kMaxPayload) return out + "\u2026";
        const auto b = static_cast<std::uint8_t>(payload[i]);
        if (b >= 0x20 && b < 0x7F)
            out += static_cast<char>(b);
        else
            out += "\\x" + Hex2(b);
    }
    return out;
}

}  // namespace

void EventLog::Push(const Event& e) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // Only the newest entry can absorb a stray, which keeps noise in order with other events.
        // This comes before the size check, so a run goes on counting even when the queue is full.
        if (e.kind == Event::StrayByte && !queue_.empty() &&
            queue_.back().event.kind == Event::StrayByte) {
            LogEntry& run = queue_.back();
            ++run.strays;
            if (run.firstStrays.size() < kStraysShown) run.firstStrays.push_back(e.byte);
            return;
        }
        if (queue_.size() >= kMaxQueued) {
            ++lost_;
            return;
        }
        LogEntry entry;
        entry.event = e;
        if (e.kind == Event::StrayByte) {
            entry.strays = 1;
            entry.firstStrays.push_back(e.byte);
        }
        // The gap is told by the first entry queued after it: if five were refused, this one
        // carries lostBefore = 5 and the count restarts.
        entry.lostBefore = lost_;
        lost_ = 0;
        queue_.push_back(std::move(entry));
    }
    // Noise does not wake the printer: a run of it is printed once it ends
    // anyway, and a wake-up for each of a megabyte of bytes would slow the
    // display down.
    if (e.kind != Event::StrayByte) ready_.notify_one();
}

std::optional<LogEntry> EventLog::Pop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // A run of strays sends no notification, but the predicate is tested on entry and again at the
    // timeout, so it is still found. Entries left at Close are still handed out.
    ready_.wait_for(lock, wait, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    LogEntry e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

bool EventLog::Done() {
    std::lock_guard lock(mutex_);
    return closed_ && queue_.empty();
}

void EventLog::Close() {
    {
        // Set under the mutex, so a Pop that has just tested the predicate cannot miss the
        // notification.
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::string LogFormatter::Take(const LogEntry& entry) {
    // One call after the other: each may close the line the next one sees.
    std::string out;
    if (entry.lostBefore > 0) {
        // Held strays came before the gap, so they go first. The open line then closes without a
        // reply, which may be among the lost entries.
        out = Flush();
        out += CloseLine(nullptr);
        out += "(" + std::to_string(entry.lostBefore) +
               " événements non écrits : la sortie ne suit pas)\n";
    }
    // Runs arrive in pieces when the printer takes one before it ends. Pieces of 5 and 6 bytes add
    // up to 11, shown as the first eight, an ellipsis and the total.
    if (entry.event.kind == Event::StrayByte) {
        strays_ += entry.strays;
        for (std::uint8_t b : entry.firstStrays) {
            if (firstStrays_.size() < EventLog::kStraysShown) firstStrays_.push_back(b);
        }
        return out;
    }
    out += Flush();
    out += Format(entry);
    return out;
}

std::string LogFormatter::Flush() {
    if (strays_ == 0) return {};
    std::string out = CloseLine(nullptr);
    if (strays_ == 1) {
        out += "octet hors bloc : " + ByteName(firstStrays_[0]) + "\n";
    } else {
        out += "octets hors bloc :";
        for (std::uint8_t b : firstStrays_) out += " " + ByteName(b);
        if (strays_ > firstStrays_.size()) out += " \u2026";
        out += " (" + std::to_string(strays_) + " octets)\n";
    }
    strays_ = 0;
    firstStrays_.clear();
    return out;
}

std::string LogFormatter::CloseLine(const char* reply) {
    if (!lineOpen_) return {};
    std::string out = reply != nullptr ? std::string(" \u2192 ") + reply : std::string();
    out += "\n" + prices_;
    prices_.clear();
    lineOpen_ = false;
    return out;
}

std::string LogFormatter::Format(const LogEntry& entry) {
    const Event& e = entry.event;
    if (e.kind == Event::Replied) {
        const std::string name = ByteName(e.byte);
        // Strays flushed in between have already closed the line, so a reply after noise gets a
        // line of its own.
        if (lineOpen_) return CloseLine(name.c_str());
        return "\u2192 " + name + "\n";
    }
    if (e.kind == Event::HungUp) return lineOpen_ ? CloseLine("ligne coupée") : "ligne coupée\n";
    std::string out = CloseLine(nullptr);
    lineOpen_ = e.kind == Event::EnqReceived || e.kind == Event::BlockReceived;
    switch (e.kind) {
        case Event::Replied:
        case Event::StrayByte:
        case Event::HungUp: break;
        case Event::EnqReceived: out += "ENQ reçu"; break;
        case Event::BlockReceived: {
            out += "bloc reçu : \u00ab " + ShownPayload(e.payload) + " \u00bb (" +
                   std::to_string(e.payload.size() + 4) + " octets)" +
                   (e.headerOk ? "" : ", en-tête incorrect") + ", BCC " +
                   (e.bccOk ? "correct" : "incorrect") + " (" + Hex2(e.bcc) + ")";
            if (!e.bccOk) out += ", attendu " + Hex2(e.expectedBcc);
            // A wrong header does not hold the prices back, but a wrong BCC does.
            if (const auto prices = DecodePrices(e.payload); prices && e.bccOk) {
                prices_ = "  prix reçus :";
                for (const auto& [label, price] : *prices) prices_ += "  " + label + " " + price;
                prices_ += "\n";
            }
            break;
        }
        case Event::EotReceived: out += "EOT reçu, fin de l'échange\n\n"; break;
    }
    return out;
}

}  // namespace totem::sim
