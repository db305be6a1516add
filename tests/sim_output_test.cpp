// totem-sim's log: bounded whatever comes down the line, and never a reason
// for the display to stop answering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "link/control_chars.h"
#include "ports_home.h"
#include "sim_process.h"
#include "wait_for.h"

namespace totem {
namespace {

using namespace std::chrono_literals;
using testing::PortsHome;
using testing::Sim;
using testing::WaitFor;

// The line, opened as a sender opens it.
class Line {
public:
    explicit Line(const std::string& device)
        : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Line() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Open() const { return fd_ >= 0; }
    // Writes all of `bytes`, as fast as the display takes them.
    bool Write(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) return false;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
        }
        return true;
    }
    // ENQ, and whether ACK comes back within `window`.
    bool Acknowledges(std::chrono::milliseconds window) const {
        ::tcflush(fd_, TCIFLUSH);
        // The line may still be full of what was written before: wait for room.
        if (!Write(std::string(1, static_cast<char>(ENQ)))) return false;
        const auto end = std::chrono::steady_clock::now() + window;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            std::uint8_t b = 0;
            while (::read(fd_, &b, 1) == 1) {
                if (b == ACK) return true;
            }
        }
    }

private:
    int fd_;
};

class SimOutput : public ::testing::Test {
protected:
    std::string Start(Sim& sim) {
        if (!sim.WaitForOutput("Ctrl+C", 5s)) return {};
        return (home_.Folder() / "com1").string();
    }
    PortsHome home_;
};

TEST_F(SimOutput, NoiseIsSummedWithItsCount) {
    Sim sim({"--as", "com1"});
    const std::string device = Start(sim);
    ASSERT_FALSE(device.empty());
    Line line(device);
    ASSERT_TRUE(line.Open());
    // A megabyte of noise, then a request: every noise byte is counted, in
    // a log a small fraction of its size.
    constexpr std::size_t kNoise = 1 << 20;
    ASSERT_TRUE(line.Write(std::string(kNoise, 'A')));
    ASSERT_TRUE(line.Acknowledges(2s));
    ASSERT_TRUE(sim.WaitForOutput("ENQ reçu \u2192 ACK", 5s)) << sim.Seen().substr(0, 2000);
    const std::string& out = sim.Seen();
    EXPECT_LT(out.size(), 16u * 1024u);
    static const std::regex run("octets hors bloc : 0x41 0x41[^\n]* \\(([0-9]+) octets\\)\n");
    std::size_t counted = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), run); it != std::sregex_iterator();
         ++it)
        counted += std::stoul((*it)[1]);
    EXPECT_EQ(counted, kNoise) << out.substr(0, 2000);
}

TEST_F(SimOutput, AnOutputNobodyReadsDoesNotMakeItDeaf) {
    Sim sim({"--as", "com1"});
    const std::string device = Start(sim);
    ASSERT_FALSE(device.empty());
    Line line(device);
    ASSERT_TRUE(line.Open());
    // Requests nobody reads the log of, until that log fills its pipe.
    const std::string enqs(64, static_cast<char>(ENQ));
    ASSERT_TRUE(testing::FeedUntilOutputStuck(sim.Output(), [&] { line.Write(enqs); }));
    // Noise too: its runs go on being counted while the log is stuck.
    ASSERT_TRUE(line.Write(std::string(64 * 1024, 'A')));
    // The display still answers within its window, several times over.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(line.Acknowledges(1s)) << "request " << i;
}

}  // namespace
}  // namespace totem
