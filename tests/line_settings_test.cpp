// The termios a transmission asks for. A pseudo-terminal ignores data bits and
// parity, so these are checked here, not read back from a port.
#include <gtest/gtest.h>

#include "link/comm_port.h"
#include "link/line_settings_posix.h"

namespace totem {
namespace {

termios Cooked() {
    termios t{};
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | IGNPAR | ISTRIP | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL | CRTSCTS | CSTOPB | PARODD;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

TEST(LineSettings, RawSevenEvenOneAtTheGivenSpeed) {
    const auto t = BuildLineSettings(Cooked(), 1200, 7, kEvenParity, kOneStopBit);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(cfgetospeed(&*t), B1200);
    EXPECT_EQ(cfgetispeed(&*t), B1200);
    EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_TRUE(t->c_cflag & PARENB);
    EXPECT_FALSE(t->c_cflag & PARODD);
    EXPECT_FALSE(t->c_cflag & CSTOPB);
    EXPECT_TRUE(t->c_cflag & CLOCAL);
    EXPECT_TRUE(t->c_cflag & CREAD);
    EXPECT_TRUE(t->c_iflag & INPCK);
    // Binary: no line editing, echo, signals or CR/LF translation either way.
    EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t->c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IGNPAR), 0u);
    EXPECT_EQ(t->c_oflag & OPOST, 0u);
    EXPECT_EQ(t->c_cc[VMIN], 0);
    EXPECT_EQ(t->c_cc[VTIME], 0);
    // No flow control of either kind, whatever the driver had.
    EXPECT_FALSE(t->c_cflag & CRTSCTS);
    EXPECT_EQ(t->c_iflag & (IXON | IXOFF | IXANY), 0u);
    // What the line does not need stays as the driver has it.
    EXPECT_TRUE(t->c_cflag & HUPCL);
}

TEST(LineSettings, RefusesWhatLinuxCannotSet) {
    const termios base = Cooked();
    EXPECT_FALSE(BuildLineSettings(base, 1234, 7, kEvenParity, kOneStopBit));  // no such speed
    EXPECT_FALSE(BuildLineSettings(base, 1200, 9, kEvenParity, kOneStopBit));
    EXPECT_FALSE(BuildLineSettings(base, 1200, 7, 5, kOneStopBit));  // unknown parity
    EXPECT_FALSE(BuildLineSettings(base, 1200, 7, kEvenParity, 1));  // 1.5 stop bits
    const auto two = BuildLineSettings(base, 9600, 8, kNoParity, kTwoStopBits);
    ASSERT_TRUE(two);
    EXPECT_TRUE(two->c_cflag & CSTOPB);
    EXPECT_FALSE(two->c_cflag & PARENB);
}

}  // namespace
}  // namespace totem
