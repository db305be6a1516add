// How totem-send ends when its surroundings fail: a signal in the middle of
// an exchange, a reader gone, standard descriptors closed or full.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "run_tool.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using sim::Reply;
using testing::Line;
using testing::RunTool;
using testing::SimulatedDisplay;
using testing::Tool;
using testing::ToolIo;
using testing::ToolRun;

const std::string kPayload = "81,111";

// totem-send keeps its journal in this program's private folders, not in the
// user's.
const testing::PortsHome kPrivateFolders;

class CliSignal : public ::testing::TestWithParam<int> {};

TEST_P(CliSignal, TheExchangeUnderWayEndsWithEotThenTheStatusNamesTheSignal) {
    const int sig = GetParam();
    // The display signals the sender on its ENQ, before it answers: the
    // signal is there before the ACK, whatever the machine's load, and no
    // reply needs to come late.
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    std::atomic<pid_t> sender{0};
    std::atomic<bool> seen{false};
    display.SetListener([&](const sim::Event& e) {
        if (e.kind != sim::Event::EnqReceived || seen.exchange(true)) return;
        for (int i = 0; i < 10'000 && sender == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (sender != 0) ::kill(sender, sig);
    });
    Tool send(TOTEM_SEND, {"--port", display.DevicePath(), "--sp98", "1,111"});
    ASSERT_GT(send.Pid(), 0);
    sender = send.Pid();
    const ToolRun r = send.Wait();
    display.SetListener(nullptr);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(r.out, kPayload + "\nOK\n");
    // The display may read the EOT after the sender has gone.
    EXPECT_TRUE(display.WaitForEot(std::chrono::seconds(5)));
    EXPECT_EQ(display.ReceivedBytes(), Line(kPayload).Enq().Block().Eot().Bytes());
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(CliEnds, ATraceNobodyReadsDoesNotStopTheExchange) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]);  // the reader is gone before the first line
    ToolIo io;
    io.stderrFd = pipeFds[1];
    const ToolRun r =
        RunTool(TOTEM_SEND, {"-p", display.DevicePath(), "--sp98", "1,111", "-t"}, io);
    ::close(pipeFds[1]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(display.Accepted(), std::vector<std::string>{kPayload});
}

TEST(CliEnds, WithStderrClosedTheTraceNeverReachesTheLine) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    ToolIo io;
    io.closeStderr = true;
    const ToolRun r =
        RunTool(TOTEM_SEND, {"-p", display.DevicePath(), "--sp98", "1,111", "--trace"}, io);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(display.WaitForEot(std::chrono::seconds(5)));
    EXPECT_EQ(display.ReceivedBytes(), Line(kPayload).Enq().Block().Eot().Bytes());
}

TEST(CliEnds, OutputThatCannotBeWrittenIsAFailureButTheExchangeIsNotRepeated) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    ToolIo io;
    io.stdoutPath = "/dev/full";
    const ToolRun r = RunTool(TOTEM_SEND, {"-p", display.DevicePath(), "--sp98", "1,111"}, io);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("sortie standard"), std::string::npos) << r.err;
    EXPECT_EQ(display.Accepted(), std::vector<std::string>{kPayload});
}

}  // namespace
}  // namespace totem
