// The serial port on Linux (and other POSIX systems), over termios.
#include "comm_port_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "comm_port.h"
#include "line_settings_posix.h"

namespace totem {

struct CommPort {
    int fd = -1;
    std::uint32_t baudRate = 0;
    bool exclusive = false;        // we set TIOCEXCL, so we clear it
    std::optional<termios> saved;  // the settings found at open, put back at close
};

namespace {

PortError ErrorKind(int err) {
    switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR: return PortError::NotFound;
        case EBUSY:
        case EWOULDBLOCK: return PortError::InUse;
        case EACCES:
        case EPERM: return PortError::AccessDenied;
        case ENOTTY: return PortError::NotSerial;
        default: return PortError::Other;
    }
}

// strerror_r comes in two forms; either way the text ends up in buf or is returned.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buf) {
    return result == 0 ? buf : "";
}
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) { return result; }

CommHandle Fail(PortOpenError* error, PortError kind, int err) {
    if (error != nullptr) *error = {kind, err, SystemErrorText(err)};
    return nullptr;
}

void SleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Milliseconds one character takes on the line (start, 8 bits, parity, stop:
// rounded up to 11 bits so the figure is never short).
std::uint32_t CharMs(std::uint32_t baudRate) {
    return baudRate == 0 ? 10 : std::max<std::uint32_t>(1, (11u * 1000u + baudRate - 1) / baudRate);
}

// Waits until fd is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        const std::uint32_t left = deadline.TimeLeft();
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        return (p.revents & events) != 0;
    }
}

// Linux returns from write() as soon as the bytes are queued; wait until they
// have left, or the 300 ms reply window would close before the display has
// read the block. The wait is bounded: a line held by hardware flow control
// must not freeze the program.
bool WaitUntilSent(const CommPort& port, const Deadline& deadline) {
    for (;;) {
        int queued = 0;
        if (::ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        if (deadline.Expired()) {
            ::tcflush(port.fd, TCOFLUSH);
            return false;
        }
        SleepMs(
            std::min<std::uint32_t>(5, static_cast<std::uint32_t>(queued) * CharMs(port.baudRate)));
    }
    // The output queue is empty; tcdrain waits out the last character.
    while (::tcdrain(port.fd) != 0 && errno == EINTR) {
    }
    return true;
}

// A pseudo-terminal takes the settings but ignores the data bits and the
// parity, and glibc, reading them back, then reports EINVAL. Accept that
// case: everything else must have been applied.
bool ApplyLineSettings(int fd, const termios& wanted) {
    if (::tcsetattr(fd, TCSANOW, &wanted) == 0) return true;
    if (errno != EINVAL) return false;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    const tcflag_t ignored = CSIZE | PARENB | PARODD | CMSPAR;
    const bool applied =
        now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag &&
        now.c_lflag == wanted.c_lflag && (now.c_cflag & ~ignored) == (wanted.c_cflag & ~ignored) &&
        ::cfgetospeed(&now) == ::cfgetospeed(&wanted) && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
        now.c_cc[VTIME] == wanted.c_cc[VTIME];
    if (!applied) errno = EINVAL;
    return applied;
}

}  // namespace

std::string SystemErrorText(int osCode) {
    if (osCode == 0) return {};
    char buf[256] = "";
    return ErrorTextOf(::strerror_r(osCode, buf, sizeof buf), buf);
}

CommHandle OpenCommPort(const std::string& devicePath, std::uint32_t baudRate,
                        std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits,
                        std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        PortOpenError* error) {
    // The time-outs need no setting here: the descriptor never blocks, and
    // every wait is bounded by the caller's deadline.
    return OpenSerialDevice("/sys", devicePath, baudRate, byteSize, parity, stopBits, error);
}

CommHandle OpenSerialDevice(const std::string& sysfsRoot, const std::string& devicePath,
                            std::uint32_t baudRate, std::uint8_t byteSize, std::uint8_t parity,
                            std::uint8_t stopBits, PortOpenError* error) {
    if (devicePath.empty() || devicePath.find('\0') != std::string::npos)
        return Fail(error, PortError::NotFound, 0);
    const char* path = devicePath.c_str();

    // Only a character device can be a serial port; look before opening, so
    // that nothing is ever opened for writing that is not one.
    struct stat st {};
    if (::stat(path, &st) != 0) return Fail(error, ErrorKind(errno), errno);
    if (!S_ISCHR(st.st_mode)) return Fail(error, PortError::NotSerial, ENOTTY);
    // Where the kernel writes its messages, price frames never go. Looked at
    // before the open: opening a serial port already changes its modem lines.
    if (IsSystemConsole(st.st_rdev, sysfsRoot)) return Fail(error, PortError::IsConsole, 0);

    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, ErrorKind(errno), errno);
    // From here on the owner closes the descriptor and undoes what was done.
    CommHandle port(new CommPort{fd, baudRate, false, std::nullopt});
    if (!::isatty(fd)) return Fail(error, PortError::NotSerial, ENOTTY);

    // The port is not shared. TIOCEXCL makes the kernel refuse further opens
    // of the device, but not to root; flock holds for root too, but only
    // against programs that take the lock as well. Together they keep a second
    // transmission, or another serial program, off the line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return Fail(error, err == EWOULDBLOCK ? PortError::InUse : ErrorKind(err), err);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) return Fail(error, ErrorKind(errno), errno);
    port->exclusive = true;

    termios reported{};
    if (::tcgetattr(fd, &reported) != 0) return Fail(error, PortError::NotSerial, errno);
    // Whoever used the device before us (a terminal, another program) gets
    // it back as it was.
    port->saved = reported;
    const auto wanted = BuildLineSettings(reported, baudRate, byteSize, parity, stopBits);
    if (!wanted || !ApplyLineSettings(fd, *wanted))
        return Fail(error, PortError::Settings, wanted ? errno : EINVAL);
    if (error != nullptr) *error = {};
    return port;
}

void DiscardInput(CommPort* port) {
    if (port != nullptr) ::tcflush(port->fd, TCIFLUSH);
}

std::uint32_t WritePort(CommPort* port, const std::uint8_t* bytes, std::uint32_t count) {
    if (port == nullptr) return 0;
    // Twice the time the bytes need on the wire, and a second more.
    const Deadline deadline(2 * count * CharMs(port->baudRate) + 1000);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(port->fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitReady(port->fd, POLLOUT, deadline)) break;
        } else {
            break;
        }
    }
    if (done > 0 && !WaitUntilSent(*port, deadline)) return 0;
    return done;
}

bool ReadPortByte(CommPort* port, const Deadline& deadline, std::uint8_t* b) {
    if (port == nullptr) return false;
    for (;;) {
        // The clock is looked at first: no read begins once the window has closed.
        const std::uint32_t left = deadline.TimeLeft();
        if (left == 0) return false;
        pollfd p{port->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;
        if ((p.revents & POLLIN) == 0) return false;  // hang-up or error: no byte will come
        const ssize_t n = ::read(port->fd, b, 1);
        if (n == 1) return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return false;  // end of file or an I/O error: the line is gone
    }
}

void CommPortCloser::operator()(CommPort* port) const noexcept {
    if (port == nullptr) return;
    if (port->saved) ::tcsetattr(port->fd, TCSANOW, &*port->saved);
    // The exclusive flag outlives our descriptor when something else keeps
    // the device open; clear it so the next open is not refused. Only ours:
    // another program's flag is not ours to clear.
    if (port->exclusive) ::ioctl(port->fd, TIOCNXCL);
    ::flock(port->fd, LOCK_UN);
    ::close(port->fd);
    delete port;
}

}  // namespace totem
