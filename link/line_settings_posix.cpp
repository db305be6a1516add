#include "line_settings_posix.h"

#include "comm_port.h"

namespace totem {

namespace {

std::optional<speed_t> SpeedConstant(std::uint32_t baud) {
    switch (baud) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return std::nullopt;
    }
}

std::optional<tcflag_t> SizeFlag(std::uint8_t byteSize) {
    switch (byteSize) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        case 8: return CS8;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<termios> BuildLineSettings(const termios& reported, std::uint32_t baudRate,
                                         std::uint8_t byteSize, std::uint8_t parity,
                                         std::uint8_t stopBits) {
    const auto speed = SpeedConstant(baudRate);
    const auto size = SizeFlag(byteSize);
    if (!speed || !size) return std::nullopt;
    if (parity != kNoParity && parity != kOddParity && parity != kEvenParity) return std::nullopt;
    if (stopBits != kOneStopBit && stopBits != kTwoStopBits) return std::nullopt;

    termios t = reported;
    // No flow control, as a Windows port starts: a Linux serial port comes up
    // with IXON on, and one XOFF byte from the display would then stop our
    // output until an XON that never comes.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY | IMAXBEL | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | *size;
    if (parity != kNoParity) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        if (parity == kOddParity) t.c_cflag |= PARODD;
    }
    if (stopBits == kTwoStopBits) t.c_cflag |= CSTOPB;
    // Reads return at once with what is queued; the waiting is done by poll().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    return t;
}

}  // namespace totem
