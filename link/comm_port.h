#pragma once
// The serial port, as the transmission uses it: open a device and configure
// it, write, wait for one byte until a deadline, close. One implementation per
// platform (comm_port_posix.cpp, comm_port_win32.cpp), chosen by the build.
#include <cstdint>
#include <memory>
#include <string>

#include "ms_clock.h"

namespace totem {

struct CommPort;  // one open, configured port; defined by each platform

// Closes the port: the lock and the exclusive flag are released, so the next
// transmission can open it again.
struct CommPortCloser {
    void operator()(CommPort* port) const noexcept;
};
// The open port; whoever holds it closes it, on every path.
using CommHandle = std::unique_ptr<CommPort, CommPortCloser>;

// Line setting values, numbered as in the Windows DCB.
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOddParity = 1;
inline constexpr std::uint8_t kEvenParity = 2;
inline constexpr std::uint8_t kOneStopBit = 0;
inline constexpr std::uint8_t kTwoStopBits = 2;
// Read interval time-out that, with both read totals at 0, makes a read return
// at once with what is queued.
inline constexpr std::uint32_t kReadReturnsAtOnce = 0xFFFFFFFF;
// Read interval and total multiplier that, with a total constant C between
// them, make a read return at once with what is queued, else as soon as one
// byte comes, else after C ms with nothing: the wait sleeps. ReadPortByte then
// shortens C to what is left of its deadline.
inline constexpr std::uint32_t kReadWaitsForOneByte = 0xFFFFFFFF;

enum class PortError {
    None,
    NotFound,          // no such port, or a name we do not know how to open
    InUse,             // another program (or transmission) has the port
    AccessDenied,      // the user may not open the device
    NotSerial,         // the name opens something that is not a serial port
    Settings,          // the port refused the line settings
    IsConsole,         // the device is the machine's system console
    FolderUnreadable,  // the ports folder could not be looked into
    Other,
};

struct PortOpenError {
    PortError kind = PortError::None;
    int osCode = 0;         // errno or GetLastError()
    std::string osMessage;  // the system's own words, for whoever wants them
};

// The system's own sentence for an errno or GetLastError() code, in UTF-8.
std::string SystemErrorText(int osCode);

// Opens the device `devicePath` (from ResolvePortName) and applies the line
// settings and time-outs. Returns null on failure, with the reason in *error
// when it is given.
CommHandle OpenCommPort(const std::string& devicePath, std::uint32_t baudRate,
                        std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits,
                        std::uint32_t readIntervalTimeout, std::uint32_t readTotalTimeoutMultiplier,
                        std::uint32_t readTotalTimeoutConstant,
                        std::uint32_t writeTotalTimeoutMultiplier,
                        std::uint32_t writeTotalTimeoutConstant, PortOpenError* error = nullptr);

// Throws away what the display sent that nobody has read yet. Called just
// before each request, so that only a byte that comes after it is its reply.
void DiscardInput(CommPort* port);

// Writes every byte in order and returns once they have left the port, so a
// reply window started afterwards is the display's time to answer. Returns
// the number of bytes written.
std::uint32_t WritePort(CommPort* port, const std::uint8_t* bytes, std::uint32_t count);

// Waits for one byte until the deadline. True with the byte in *b when one
// came; false when the deadline passed, or at once when the port failed
// (hang-up, adapter pulled out).
bool ReadPortByte(CommPort* port, const Deadline& deadline, std::uint8_t* b);

}  // namespace totem
