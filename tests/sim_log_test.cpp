// totem-sim's log, from the events the display hands over to the text it
// prints.
#include <gtest/gtest.h>

#include <thread>

#include "link/control_chars.h"
#include "sim/event_log.h"

namespace totem::sim {
namespace {

using namespace std::chrono_literals;

Event Stray(std::uint8_t b) {
    Event e{Event::StrayByte};
    e.byte = b;
    return e;
}

Event Replied(std::uint8_t b) {
    Event e{Event::Replied};
    e.byte = b;
    return e;
}

Event Block(std::string payload, bool bccOk) {
    Event e{Event::BlockReceived};
    e.payload = std::move(payload);
    e.headerOk = true;
    e.bccOk = bccOk;
    e.bcc = 0x2A;
    e.expectedBcc = bccOk ? 0x2A : 0x2B;
    return e;
}

// Everything pushed, then popped and formatted as the printer does.
std::string Printed(const std::vector<Event>& events) {
    EventLog log;
    for (const Event& e : events) log.Push(e);
    log.Close();
    LogFormatter format;
    std::string out;
    while (const auto entry = log.Pop(0ms)) out += format.Take(*entry);
    return out + format.Flush();
}

TEST(SimLog, PrintsEachExchangeAndSumsNoise) {
    std::vector<Event> noise;
    for (int i = 0; i < 52'000; ++i) noise.push_back(Stray(static_cast<std::uint8_t>('a' + i % 3)));
    const struct {
        const char* name;
        std::vector<Event> events;
        std::string out;
    } cases[] = {
        {"an exchange",
         {{Event::EnqReceived},
          Replied(ACK),
          Block("81,899", true),
          Replied(ACK),
          {Event::EotReceived}},
         "ENQ reçu \u2192 ACK\nbloc reçu : « 81,899 » (10 octets), BCC correct (2A) \u2192 ACK\n"
         "  prix reçus :  SP98 1,899\nEOT reçu, fin de l'échange\n\n"},
        {"a bad check",
         {Block("81,899", false), Replied(NAK)},
         "bloc reçu : « 81,899 » (10 octets), BCC incorrect (2A), attendu 2B \u2192 NAK\n"},
        {"silence closes the line with what comes next",
         {{Event::EnqReceived}, {Event::EnqReceived}},
         "ENQ reçu\nENQ reçu"},
        {"one stray byte", {Stray(0x41)}, "octet hors bloc : 0x41\n"},
        {"a run of noise is one line", noise,
         "octets hors bloc : 0x61 0x62 0x63 0x61 0x62 0x63 0x61 0x62 \u2026 (52000 octets)\n"},
        {"noise between requests",
         {{Event::EnqReceived}, Stray(0x00), Stray(ETX), {Event::EnqReceived}, Replied(ACK)},
         "ENQ reçu\noctets hors bloc : 0x00 ETX (2 octets)\nENQ reçu \u2192 ACK\n"},
        {"a cut line", {{Event::EnqReceived}, {Event::HungUp}}, "ENQ reçu \u2192 ligne coupée\n"},
        {"noise that starts with STX is shown cut, bytes in hex",
         {Block("\x01" + std::string(60, 'x'), false)},
         "bloc reçu : « \\x01" + std::string(44, 'x') +
             "\u2026 » (65 octets), BCC incorrect (2A), attendu 2B"},
        {"a cut line between exchanges", {{Event::HungUp}}, "ligne coupée\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printed(c.events), c.out) << c.name;
}

TEST(SimLog, ASlowOutputLosesEntriesAndSaysHowMany) {
    EventLog log;
    LogFormatter format;
    for (std::size_t i = 0; i < EventLog::kMaxQueued + 10; ++i) log.Push({Event::EnqReceived});
    log.Push(Stray(0x41));  // no room left, not even for noise
    std::string out = format.Take(*log.Pop(0ms));
    log.Push(Stray(0x42));  // the printer made room
    log.Close();
    while (const auto entry = log.Pop(0ms)) out += format.Take(*entry);
    out += format.Flush();
    const std::string tail =
        "ENQ reçu\n(11 événements non écrits : la sortie ne suit pas)\n"
        "octet hors bloc : 0x42\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(SimLog, TheDisplaysSideNeverWaitsForThePrinter) {
    EventLog log;
    std::atomic<bool> pushed{false};
    // A printer that takes one entry and then is stuck, as on a full pipe.
    std::thread printer([&] {
        log.Pop(5s);
        while (!pushed) std::this_thread::sleep_for(1ms);
    });
    for (int i = 0; i < 200'000; ++i) {
        log.Push(i % 2 == 0 ? Event{Event::EnqReceived} : Replied(ACK));
        log.Push(Stray(0x41));
    }
    pushed = true;
    printer.join();
    // The printer is back: what it missed is told with the next entry.
    log.Pop(0ms);
    log.Push({Event::EotReceived});
    log.Close();
    std::size_t queued = 0;
    std::uint64_t lost = 0;
    while (const auto entry = log.Pop(0ms)) {
        ++queued;
        lost += entry->lostBefore;
    }
    EXPECT_LE(queued, EventLog::kMaxQueued);
    // Of the 200,000 requests, all but the first kMaxQueued or so are lost
    // (noise may still join a run already queued).
    EXPECT_GT(lost, 190'000u);
}

}  // namespace
}  // namespace totem::sim
