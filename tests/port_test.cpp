// Opening the serial port on Linux: what fails, how, and that nothing leaks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "link/comm_port.h"
#include "link/comm_port_posix.h"
#include "link/link_state.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using testing::PortsHome;
using testing::SimulatedDisplay;

// Opens a port the way a transmission does, at 1200 baud, 7 data bits, even parity and one stop
// bit. A name that resolves to no device returns null with the resolver's error; otherwise error
// is filled by OpenCommPort. The caller owns the handle, and dropping it closes the port.
CommHandle Open(const std::string& name, PortOpenError* error = nullptr) {
    const PortPath path = ResolvePortName(name);
    if (path.device.empty()) {
        if (error != nullptr) *error = path.error;
        return nullptr;
    }
    return OpenCommPort(path.device, 1200, 7, kEvenParity, kOneStopBit, kReadReturnsAtOnce, 0, 0, 0,
                        0, error);
}

// The directory iterator holds a descriptor of its own while it counts, so the result is one too
// high. It is so on each call, which leaves comparisons between two calls exact.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator{}));
}

TEST(PortOpen, FailsWithTheReasonAndWritesNothing) {
    PortsHome home;
    const auto file = home.Folder() / "prices.txt";
    { std::ofstream(file) << "keep me"; }
    // Size and modification time are taken down to the nanosecond, so that even a write of the
    // same text into the file would show.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // The link dangles. A link that exists is followed even when its target is gone; falling back
    // to ttyS1 would send prices to another device.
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
        // Set to success beforehand, so that the 0 checked below has to come from SendTrame and
        // not from a fresh LinkState.
        link.sendOk = 1;
        SendTrame(link);
        EXPECT_EQ(link.sendOk, 0) << c.name;
        EXPECT_EQ(link.result, SendResult::PortUnavailable) << c.name;
        EXPECT_EQ(link.portError.kind, c.kind) << c.name;
        // One side is made a std::string so that the codes are compared by their text and not by
        // address.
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
        // The handle closes at the end of each turn. Were it kept, the next spelling would be
        // refused as a port in use. The one link is named in lower case and must serve all three
        // spellings.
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
    // The refusal holds even within one process: the second open fails while first is alive,
    // whoever owns it.
    EXPECT_EQ(Open(display.DevicePath(), &error), nullptr);
    EXPECT_EQ(error.kind, PortError::InUse);

    LinkState link = testing::LinkTo(display.DevicePath());
    SendTrame(link);
    EXPECT_EQ(link.result, SendResult::PortUnavailable);
    EXPECT_EQ(link.portError.kind, PortError::InUse);
    EXPECT_EQ(link.diagnosis, Diagnosis::PortInUse);
    EXPECT_EQ(DiagnosisMessage(link), "port occupé par un autre programme");

    // Dropping the handle must release the exclusive use along with the descriptor, or the next
    // open would still find the port taken.
    first.reset();
    EXPECT_NE(Open(display.DevicePath()), nullptr);
}

TEST(PortOpen, ThousandsOfOpensLeakNothing) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 3000; ++i) {
        // The handle is a temporary, closed at the end of the statement. One descriptor lost per
        // turn would hit the usual limit of 1024 well before 3000, and a lock left behind would
        // fail the second turn.
        ASSERT_NE(Open(display.DevicePath()), nullptr) << i;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(PortOpen, RefusesTheSystemConsoleBeforeOpeningIt) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    // The display's device number, st_rdev, is what ties it to the made-up sysfs entry below. The
    // name ttyFAKE plays no part in the match.
    struct stat pts {};
    ASSERT_EQ(::stat(display.DevicePath().c_str(), &pts), 0);
    // A sysfs of our own in which the simulated display's device is a console.
    testing::TempDir sys;
    const auto tty = sys.Path() / "class" / "tty";
    std::filesystem::create_directories(tty / "console");
    std::filesystem::create_directories(tty / "ttyFAKE");
    std::filesystem::create_directories(tty / "tty0");
    // The active file lists console names separated by spaces, and each name's dev file gives its
    // major:minor pair. The display comes second, so a check that stopped at the first name would
    // miss it.
    std::ofstream(tty / "console" / "active") << "tty0 ttyFAKE\n";
    std::ofstream(tty / "ttyFAKE" / "dev")
        << major(pts.st_rdev) << ":" << minor(pts.st_rdev) << "\n";
    std::ofstream(tty / "tty0" / "dev") << "4:0\n";
    const std::string root = sys.Path().string();
    const std::string none = root + "/none";

    EXPECT_TRUE(IsSystemConsole(pts.st_rdev, root));
    EXPECT_TRUE(IsSystemConsole(makedev(4, 0), root));
    // 4:65 is ttyS1, a real terminal number that the active file does not lead to.
    EXPECT_FALSE(IsSystemConsole(makedev(4, 65), root));
    EXPECT_FALSE(IsSystemConsole(pts.st_rdev, none));  // no sysfs: only /dev/console
    // 5:1 is /dev/console itself, refused without any help from sysfs.
    EXPECT_TRUE(IsSystemConsole(makedev(5, 1), none));

    PortOpenError error;
    EXPECT_EQ(
        OpenSerialDevice(root, display.DevicePath(), 1200, 7, kEvenParity, kOneStopBit, &error),
        nullptr);
    EXPECT_EQ(error.kind, PortError::IsConsole);
    // The same device opens once the root no longer calls it a console, which shows that the
    // refusal above came from that check alone.
    EXPECT_NE(
        OpenSerialDevice(none, display.DevicePath(), 1200, 7, kEvenParity, kOneStopBit, &error),
        nullptr);
    EXPECT_TRUE(display.ReceivedBytes().empty());
}

// The device's settings as another program (a terminal) left them: cooked,
// 9600 baud, software flow control on.
termios SetCooked(int fd) {
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    t.c_iflag |= ICRNL | IXON | IXOFF;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    EXPECT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    // tcsetattr reports success as soon as one of the changes was made, so the settings are read
    // back. The caller then compares with what the device really holds.
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    return t;
}

TEST(PortClose, LeavesTheDeviceAsItWasFoundOnEveryPath) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    // Our own descriptor, as a terminal program keeps one: the settings and
    // the exclusive flag live as long as someone has the device open.
    const int fd = ::open(display.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Every case below is held to this one snapshot, so a setting that one case failed to restore
    // would show up in the later ones too.
    const termios before = SetCooked(fd);
    const std::string device = display.DevicePath();
    const auto exchange = [&](std::function<void(TraceItem, const std::uint8_t*, std::size_t)> t) {
        LinkState link = testing::LinkTo(device, "81,111");
        link.trace = std::move(t);
        // The display gathers bytes across exchanges. Without this the second exchange would be
        // compared with the bytes of both.
        display.Clear();
        SendTrame(link);
        // This holds for the throwing trace as well: an exception from the trace must neither stop
        // the exchange nor change its outcome.
        EXPECT_EQ(link.sendOk, 1);
        ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
        EXPECT_EQ(display.ReceivedBytes(), testing::Line("81,111").Enq().Block().Eot().Bytes());
    };
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"open and close", [&] { EXPECT_NE(Open(device), nullptr); }},
        {"speed refused after the lock",
         [&] {
             PortOpenError error;
             // 1234 is not a speed termios has a constant for, so the open fails at the settings,
             // with the device already open and locked. This path has to undo both by itself.
             EXPECT_EQ(OpenCommPort(device, 1234, 7, kEvenParity, kOneStopBit, kReadReturnsAtOnce,
                                    0, 0, 0, 0, &error),
                       nullptr);
             EXPECT_EQ(error.kind, PortError::Settings);
         }},
        {"whole exchange", [&] { exchange({}); }},
        {"exchange whose trace throws",
         [&] {
             exchange([](TraceItem, const std::uint8_t*, std::size_t) {
                 throw std::runtime_error("journal full");
             });
         }},
    };
    for (const auto& c : cases) {
        // Counted with fd already open, and again after the case, so only what the case itself
        // opened and kept can make a difference.
        const std::size_t descriptors = OpenDescriptors();
        c.run();
        termios after{};
        ASSERT_EQ(::tcgetattr(fd, &after), 0) << c.name;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << c.name;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << c.name;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name;
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.name;
        EXPECT_EQ(::cfgetospeed(&after), B9600) << c.name;
        // Starts at -1, a value the ioctl does not give, so that the 0 expected below must have
        // been written by the kernel. A flag left set would keep other programs from opening the
        // device for as long as fd stays open.
        int exclusive = -1;
        ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0) << c.name;
        EXPECT_EQ(exclusive, 0) << c.name;
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.name;
    }
    ::close(fd);
}

TEST(PortIo, EveryByteValueCrossesUnchanged) {
    // Raw mode: no CR/LF translation, no flow-control bytes eaten, no echo.
    // The display is told to keep quiet, so any byte read back is an echo.
    SimulatedDisplay display({{sim::Reply::Silence}, {{sim::Reply::Silence}}});
    ASSERT_TRUE(display.Started());
    CommHandle port = Open(display.DevicePath());
    ASSERT_NE(port, nullptr);
    std::vector<std::uint8_t> all;
    // The 256 values include those a cooked terminal would act on: 3 interrupts, 10 and 13 are
    // translated, 17 and 19 start and stop the flow.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(WritePort(port.get(), all.data(), static_cast<std::uint32_t>(all.size())),
              all.size());
    std::uint8_t b = 0;
    EXPECT_FALSE(ReadPortByte(port.get(), Deadline(50), &b));  // nothing echoed back
    // Closed before the display is known to have read everything: bytes already written must not
    // be lost by the close.
    port.reset();
    // Waiting for at least 256 bytes rather than exactly 256 lets a surplus, such as an added CR,
    // reach the comparison below and fail there.
    EXPECT_TRUE(testing::WaitUntil([&] { return display.Received().size() >= all.size(); }));
    EXPECT_EQ(display.ReceivedBytes(), all);
}

}  // namespace
}  // namespace totem
