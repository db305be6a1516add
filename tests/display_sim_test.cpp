// The simulated display keeps listening whatever it is sent: it starts over on
// a new ENQ or after a pause, never blocks on a reply nobody reads, and keeps
// a bounded record of the past.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "sim/receiver.h"
#include "sim_fixture.h"
#include "wait_for.h"

namespace totem {
namespace {

using namespace std::chrono_literals;
using sim::Event;
using sim::Receiver;
using testing::Line;
using testing::SimulatedDisplay;
using testing::WaitFor;

const std::string kPayload = "81,11172,22213";

std::vector<Event> Feed(Receiver& r, const std::vector<std::uint8_t>& bytes,
                        sim::Clock::time_point at) {
    std::vector<Event> events;
    for (std::uint8_t b : bytes)
        if (auto e = r.Take(b, at)) events.push_back(*e);
    return events;
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct Noise {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds pause;  // before the ENQ that follows it
};

void PrintTo(const Noise& n, std::ostream* os) { *os << n.name; }

class AfterNoise : public ::testing::TestWithParam<Noise> {};

// Whatever came before, ENQ is answered and the next sound block accepted.
TEST_P(AfterNoise, EnqThenAGoodBlockIsAccepted) {
    const Noise& n = GetParam();
    Receiver r;
    const auto t0 = sim::Clock::now();
    Feed(r, n.bytes, t0);
    const auto enq = Feed(r, {ENQ}, t0 + n.pause);
    ASSERT_EQ(enq.size(), 1u);
    EXPECT_EQ(enq[0].kind, Event::EnqReceived);
    const auto block = Feed(r, Line(kPayload).Block().Bytes(), t0 + n.pause + 10ms);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].kind, Event::BlockReceived);
    EXPECT_TRUE(block[0].headerOk);
    EXPECT_TRUE(block[0].bccOk);
    EXPECT_EQ(block[0].payload, kPayload);
}

std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, AfterNoise,
    ::testing::Values(Noise{"LoneStx", {STX}, 0ms},
                      Noise{"HalfABlock", Cat({STX}, Bytes("30812")), 0ms},
                      // Its BCC would be 0x00: the ENQ that comes instead is a new request.
                      Noise{"BlockWithoutBcc", {STX, '3', '0', ETX}, 0ms},
                      Noise{"BlockWithoutBccThenPause", {STX, '3', '0', ETX}, 400ms},
                      // 0x05 would be its BCC, but it is no block of ours: still a new request.
                      Noise{"UnsoundBlockWhoseBccWouldBeEnq", {STX, ACK, ETX}, 0ms},
                      Noise{"OverlongBlock", Cat({STX}, std::vector<std::uint8_t>(300, 'x')), 0ms},
                      Noise{"StxInsideABlock", Cat({STX, '3', '0', STX}, Bytes("30")), 0ms},
                      Noise{"BareControlBytes", {ACK, NAK, EOT, ETX, 0x00, 0xFF}, 0ms}),
    [](const auto& info) { return info.param.name; });

TEST(ReceiverPause, ForgetsAHalfHeardBlockButNotABlockSentBackToBack) {
    Receiver r;
    const auto t0 = sim::Clock::now();
    const auto block = Line(kPayload).Block().Bytes();
    // A BCC held back past the pause is no BCC: the STX after it starts anew.
    Feed(r, {block.begin(), block.end() - 1}, t0);
    const auto late = Feed(r, block, t0 + Receiver::kResyncPause + 1ms);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(late[0].bccOk);
    // Gaps shorter than the pause between the bytes change nothing.
    std::vector<Event> events;
    auto at = t0 + 1s;
    for (std::uint8_t b : block) {
        at += Receiver::kResyncPause - 1ms;
        if (auto e = r.Take(b, at)) events.push_back(*e);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].bccOk);
}

// Writes `bytes` to the display's line as a sender would, without a sender.
void WriteToLine(const std::string& device, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

TEST(DisplaySimulator, ALoneStxDoesNotMakeItDeaf) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    WriteToLine(display.DevicePath(), {STX});
    LinkState link = testing::LinkTo(display.DevicePath(), kPayload);
    SendTrame(link);
    EXPECT_EQ(link.sendOk, 1);
    EXPECT_EQ(display.Accepted(), std::vector<std::string>{kPayload});
}

TEST(DisplaySimulator, KeepsTheLatestRecordsAndCountsTheRest) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    const std::size_t noise = 3 * sim::DisplaySimulator::kMaxRecords;
    WriteToLine(display.DevicePath(), std::vector<std::uint8_t>(noise, 'x'));
    ASSERT_TRUE(WaitFor(
        [&] { return display.Received().size() + display.Dropped().received == noise; }, 10s));
    EXPECT_EQ(display.Received().size(), sim::DisplaySimulator::kMaxRecords);

    LinkState link = testing::LinkTo(display.DevicePath(), kPayload);
    SendTrame(link);
    EXPECT_EQ(link.sendOk, 1);
    ASSERT_TRUE(display.WaitForEot(2s));
    // The exchange just made is among what is kept.
    const auto kept = display.ReceivedBytes();
    const auto exchange = Line(kPayload).Enq().Block().Eot().Bytes();
    EXPECT_TRUE(std::equal(exchange.rbegin(), exchange.rend(), kept.rbegin()));
}

// Runs `body` on a thread of its own. One still running after `timeout` is
// stuck for good: the test program ends at once with a message, rather than
// holding up the whole run.
bool FinishesWithin(std::chrono::milliseconds timeout, const std::function<bool()>& body) {
    std::promise<bool> result;
    auto done = result.get_future();
    std::thread runner([&] { result.set_value(body()); });
    if (done.wait_for(timeout) != std::future_status::ready) {
        std::fprintf(stderr, "still running after %lld ms: stuck\n",
                     static_cast<long long>(timeout.count()));
        std::_Exit(1);
    }
    runner.join();
    return done.get();
}

TEST(DisplaySimulator, AFloodOfEnqsNobodyReadsNeitherBlocksNorHoldsUpStop) {
    EXPECT_TRUE(FinishesWithin(60s, [] {
        sim::DisplaySimulator display;
        if (!display.Start()) return false;
        // Our end never reads: every ACK stays in the line's queue until it is full.
        const int fd = ::open(display.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        // Fewer at a time than the display keeps waiting answers, each batch
        // heard before the next, so that only a full line can lose a reply.
        const std::vector<std::uint8_t> enqs(48, ENQ);
        std::size_t written = 0;
        // Filling the line's queue takes thousands of replies: seconds on a
        // loaded machine under a sanitizer.
        const auto end = std::chrono::steady_clock::now() + 40s;
        while (display.Dropped().replies == 0 && std::chrono::steady_clock::now() < end) {
            if (::write(fd, enqs.data(), enqs.size()) == 48) written += 48;
            auto heard = [&] { return display.Received().size() + display.Dropped().received; };
            while (heard() < written && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
        }
        const auto stopAt = std::chrono::steady_clock::now();
        display.Stop();
        const bool quick = std::chrono::steady_clock::now() - stopAt < 1s;
        ::close(fd);
        return quick && display.Dropped().replies > 0;
    }));
}

}  // namespace
}  // namespace totem
