// The link on Windows, run under Wine against displays on the Linux side
// (see wine_driver.cpp): the exchanges of every scenario, the port names up
// to com12, and the errors of the open. The run uses the dialog's polling
// reply wait, or the agent's sleeping one with TOTEM_REPLY_WAIT=sleeping.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "link/link_state.h"
#include "wine_scenarios.h"

namespace totem {
namespace {

ReplyWait WaitOfThisRun() {
    const char* wait = std::getenv("TOTEM_REPLY_WAIT");
    return wait != nullptr && std::string(wait) == "sleeping" ? ReplyWait::Sleeping
                                                              : ReplyWait::Polling;
}

class Exchange : public ::testing::TestWithParam<wine::Scenario> {};

TEST_P(Exchange, EndsAsTheDisplayAnswered) {
    const wine::Scenario& s = GetParam();
    LinkState link;
    link.portName = s.port;
    link.port = ResolvePortName(link.portName);
    link.baudRate = 1200;
    link.payload = s.payload;
    link.replyWait = WaitOfThisRun();
    const std::uint32_t start = MsClock();
    SendTrame(link);
    const std::uint32_t took = MsClock() - start;

    EXPECT_EQ(link.portError.kind, PortError::None) << link.portError.osMessage;
    EXPECT_EQ(link.sendOk, s.sendOk ? 1 : 0);
    EXPECT_EQ(link.result, s.sendOk ? SendResult::Acknowledged : SendResult::NotAcknowledged);
    // Three reply windows at most, and the bytes at 1200 baud: never a hang.
    EXPECT_LT(took, 3000u);
    const sim::Reply& toEnq = s.script.toEnq;
    if (toEnq.kind == sim::Reply::Silence || toEnq.delayMs >= kReplyWindowMs) {
        EXPECT_GE(took, kReplyWindowMs);  // the sender waited the window out
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Exchange, ::testing::ValuesIn(wine::kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

CommHandle Open(const std::string& name, PortOpenError* error) {
    if (WaitOfThisRun() == ReplyWait::Sleeping)
        return OpenCommPort(ResolvePortName(name).device, 1200, 7, kEvenParity, kOneStopBit,
                            kReadWaitsForOneByte, kReadWaitsForOneByte, kReplyWindowMs, 0, 0,
                            error);
    return OpenCommPort(ResolvePortName(name).device, 1200, 7, kEvenParity, kOneStopBit,
                        kReadReturnsAtOnce, 0, 0, 0, 0, error);
}

TEST(OpenCommPort, FindsCom10ThatAPlainNameMisses) {
    // Without the device prefix Windows looks for a file named "com10".
    const HANDLE plain =
        CreateFileA("com10", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(plain, INVALID_HANDLE_VALUE);
    if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);

    PortOpenError error;
    EXPECT_NE(Open("com10", &error), nullptr) << error.osMessage;
}

TEST(OpenCommPort, OpensAgainOnceClosed) {
    // Every transmission opens the port anew; the handle must really be let go.
    for (int i = 0; i < 3; ++i) {
        PortOpenError error;
        ASSERT_NE(Open("com1", &error), nullptr) << error.osMessage;
    }
}

// The speed another program left on com1, read through a handle of our own.
DWORD BaudRateOfCom1(DWORD set = 0) {
    const HANDLE h = CreateFileA("\\\\.\\com1", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    if (set != 0) {
        dcb.BaudRate = set;
        SetCommState(h, &dcb);
        GetCommState(h, &dcb);
    }
    CloseHandle(h);
    return dcb.BaudRate;
}

TEST(OpenCommPort, PutsBackTheSettingsItFound) {
    ASSERT_EQ(BaudRateOfCom1(9600), 9600u);
    {
        PortOpenError error;
        const CommHandle port = Open("com1", &error);
        ASSERT_NE(port, nullptr) << error.osMessage;
    }
    EXPECT_EQ(BaudRateOfCom1(), 9600u);
}

struct BadName {
    const char* label;
    const char* name;
    PortError kind;
};

class OpenCommPortRefuses : public ::testing::TestWithParam<BadName> {};

TEST_P(OpenCommPortRefuses, WithTheReason) {
    PortOpenError error;
    EXPECT_EQ(Open(GetParam().name, &error), nullptr);
    EXPECT_EQ(error.kind, GetParam().kind) << error.osCode << " " << error.osMessage;
}

INSTANTIATE_TEST_SUITE_P(Names, OpenCommPortRefuses,
                         ::testing::Values(BadName{"NoSuchPort", "com200", PortError::NotFound},
                                           BadName{"FileName", "totem.ini", PortError::NotFound},
                                           BadName{"PlainDeviceName", "nul", PortError::NotFound},
                                           BadName{"NullDevice", "\\\\.\\nul",
                                                   PortError::NotSerial}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SendTrame, WritesNothingWhenThePortCannotOpen) {
    LinkState link;
    link.portName = "com200";
    link.port = ResolvePortName(link.portName);
    link.baudRate = 1200;
    link.payload = wine::kTestPayload;
    int written = 0;
    link.trace = [&](TraceItem, const std::uint8_t*, std::size_t) { ++written; };
    SendTrame(link);
    EXPECT_EQ(link.sendOk, 0);
    EXPECT_EQ(link.result, SendResult::PortUnavailable);
    EXPECT_EQ(written, 0);
}

TEST(ReadPortByte, GivesUpAtTheDeadline) {
    // The display on com1 says nothing unless asked.
    const CommHandle port = Open("com1", nullptr);
    ASSERT_NE(port, nullptr);
    const std::uint32_t start = MsClock();
    std::uint8_t b = 0;
    EXPECT_FALSE(ReadPortByte(port.get(), Deadline(start, kReplyWindowMs), &b));
    const std::uint32_t took = MsClock() - start;
    EXPECT_GE(took, kReplyWindowMs);
    EXPECT_LT(took, kReplyWindowMs + 500);
}

}  // namespace
}  // namespace totem
