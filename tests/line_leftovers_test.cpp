// What the line still holds from before a request: a byte the display sent
// too early or too late, a flow-control byte. None of it may be taken for the
// answer, or stop the next exchange.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "link/link_state.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using sim::Reply;
using testing::kLateMs;
using testing::kTestPayload;
using testing::Line;
using testing::SimulatedDisplay;

TEST(ExchangeStaleReply, ALateAckFromTheExchangeBeforeIsNoAnswer) {
    SimulatedDisplay display({{}, {{Reply::Ack, 0, kLateMs}}});
    ASSERT_TRUE(display.Started());
    LinkState link = testing::LinkTo(display.DevicePath(), kTestPayload);
    SendTrame(link);
    EXPECT_EQ(link.diagnosis, Diagnosis::NoAnswerToBlock);
    // The late ACK now waits in the line's input queue.
    ASSERT_TRUE(testing::WaitUntil([&] { return display.Sent().size() == 2; }));
    display.SetScript({{Reply::Silence}, {}});
    display.Clear();

    SendTrame(link);
    EXPECT_EQ(link.sendOk, 0);
    EXPECT_EQ(link.diagnosis, Diagnosis::NoAnswerToEnq);
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display.ReceivedBytes(), Line(kTestPayload).Enq().Eot().Bytes());
}

TEST(ExchangeFlowControl, AnXoffFromTheDisplayStopsNothing) {
    SimulatedDisplay display({{Reply::Byte, 0x13}, {}});
    ASSERT_TRUE(display.Started());
    {
        // Software flow control on, as a Linux serial port starts.
        const int fd = ::open(display.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        t.c_iflag |= IXON | IXOFF;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
        ::close(fd);
    }
    LinkState link = testing::LinkTo(display.DevicePath(), kTestPayload);
    SendTrame(link);
    EXPECT_EQ(link.diagnosis, Diagnosis::OtherByteToEnq);
    EXPECT_EQ(link.otherByte, 0x13);
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display.ReceivedBytes(), Line(kTestPayload).Enq().Eot().Bytes());

    display.SetScript({});
    display.Clear();
    SendTrame(link);
    EXPECT_EQ(link.diagnosis, Diagnosis::Acknowledged);
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display.ReceivedBytes(), Line(kTestPayload).Enq().Block().Eot().Bytes());
}

}  // namespace
}  // namespace totem
