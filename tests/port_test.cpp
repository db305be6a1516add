// Opening the serial port on Linux: what fails, how, and that nothing leaks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "link/comm_port.h"
#include "link/link_state.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using testing::PortsHome;
using testing::SimulatedDisplay;

CommHandle Open(const std::string& name, PortOpenError* error = nullptr) {
    const PortPath path = ResolvePortName(name);
    if (path.device.empty()) {
        if (error != nullptr) *error = path.error;
        return nullptr;
    }
    return OpenCommPort(path.device, 1200, 7, kEvenParity, kOneStopBit, kReadReturnsAtOnce, 0, 0, 0,
                        0, error);
}

TEST(PortOpen, FailsWithTheReasonAndWritesNothing) {
    PortsHome home;
    const auto file = home.Folder() / "prices.txt";
    { std::ofstream(file) << "keep me"; }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    home.Link("com2", "/dev/totem-no-such-adapter");  // an adapter that is unplugged

    using D = Diagnosis;
    const struct {
        const char* name;
        std::string port;
        PortError kind;
        Diagnosis diagnosis;
    } cases[] = {
        {"unknown name", "printer", PortError::NotFound, D::PortNotFound},
        {"com0", "com0", PortError::NotFound, D::PortNotFound},
        {"empty", "", PortError::NotFound, D::PortNotFound},
        {"missing device", "/dev/totem-no-such-port", PortError::NotFound, D::PortNotFound},
        {"unplugged link does not fall back to ttyS1", "com2", PortError::NotFound,
         D::PortNotFound},
        {"regular file", file.string(), PortError::NotSerial, D::PortNotSerial},
        {"directory", home.Folder().string(), PortError::NotSerial, D::PortNotSerial},
        {"character device that is no terminal", "/dev/null", PortError::NotSerial,
         D::PortNotSerial},
    };
    for (const auto& c : cases) {
        PortOpenError error;
        EXPECT_EQ(Open(c.port, &error), nullptr) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name;

        // Through the transmission: nothing is written, the outcome is a failure.
        LinkState link = testing::LinkTo(c.port, "81,111");
        link.sendOk = 1;
        SendTrame(link);
        EXPECT_EQ(link.sendOk, 0) << c.name;
        EXPECT_EQ(link.result, SendResult::PortUnavailable) << c.name;
        EXPECT_EQ(link.portError.kind, c.kind) << c.name;
        EXPECT_EQ(DiagnosisCode(link.diagnosis), std::string(DiagnosisCode(c.diagnosis))) << c.name;
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::string content;
    std::getline(std::ifstream(file), content);
    EXPECT_EQ(content, "keep me");
}

TEST(PortOpen, ComNameGoesThroughThePortsFolder) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    PortsHome home;
    home.Link("com3", display.DevicePath());
    for (const char* name : {"com3", "COM3", "Com3"}) {
        const CommHandle port = Open(name);
        EXPECT_NE(port, nullptr) << name;
    }
}

TEST(PortOpen, APortInUseIsRefusedAtOnceAndFreedByClose) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    CommHandle first = Open(display.DevicePath());
    ASSERT_NE(first, nullptr);
    PortOpenError error;
    EXPECT_EQ(Open(display.DevicePath(), &error), nullptr);
    EXPECT_EQ(error.kind, PortError::InUse);

    LinkState link = testing::LinkTo(display.DevicePath());
    SendTrame(link);
    EXPECT_EQ(link.result, SendResult::PortUnavailable);
    EXPECT_EQ(link.portError.kind, PortError::InUse);
    EXPECT_EQ(link.diagnosis, Diagnosis::PortInUse);
    EXPECT_EQ(DiagnosisMessage(link), "port occupé par un autre programme");

    first.reset();
    EXPECT_NE(Open(display.DevicePath()), nullptr);
}

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator{}));
}

TEST(PortOpen, ThousandsOfOpensLeakNothing) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 3000; ++i) {
        ASSERT_NE(Open(display.DevicePath()), nullptr) << i;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(PortIo, EveryByteValueCrossesUnchanged) {
    // Raw mode: no CR/LF translation, no flow-control bytes eaten, no echo.
    // The display is told to keep quiet, so any byte read back is an echo.
    SimulatedDisplay display({{sim::Reply::Silence}, {{sim::Reply::Silence}}});
    ASSERT_TRUE(display.Started());
    CommHandle port = Open(display.DevicePath());
    ASSERT_NE(port, nullptr);
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(WritePort(port.get(), all.data(), static_cast<std::uint32_t>(all.size())),
              all.size());
    std::uint8_t b = 0;
    EXPECT_FALSE(ReadPortByte(port.get(), Deadline(50), &b));  // nothing echoed back
    port.reset();
    EXPECT_EQ(display.ReceivedBytes(), all);
}

}  // namespace
}  // namespace totem
