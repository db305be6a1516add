// The serial port on Windows, over kernel32's communications calls.
#include <windows.h>

#include <optional>

#include "comm_port.h"

namespace totem {

struct CommPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The settings found at open, put back at close.
    std::optional<DCB> savedState;
    std::optional<COMMTIMEOUTS> savedTimeouts;
    // The time-outs in force; a sleeping read changes the total constant.
    COMMTIMEOUTS timeouts{};
};

namespace {

PortError ErrorKind(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return PortError::NotFound;
        // What Windows answers for a COM port that another program holds.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return PortError::InUse;
        default: return PortError::Other;
    }
}

// The system's own sentence for err, in UTF-8 like strerror on Linux.
std::string SystemMessage(DWORD err) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        DWORD n = length;
        while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                              nullptr, nullptr);
        message.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), message.data(), bytes, nullptr,
                            nullptr);
    }
    if (text != nullptr) LocalFree(text);
    return message;
}

CommHandle Fail(PortOpenError* error, PortError kind, DWORD err) {
    if (error != nullptr)
        *error = {kind, static_cast<int>(err), err != 0 ? SystemMessage(err) : std::string()};
    return nullptr;
}

}  // namespace

std::string SystemErrorText(int osCode) {
    return osCode != 0 ? SystemMessage(static_cast<DWORD>(osCode)) : std::string();
}

CommHandle OpenCommPort(const std::string& devicePath, std::uint32_t baudRate,
                        std::uint8_t byteSize, std::uint8_t parity, std::uint8_t stopBits,
                        std::uint32_t readIntervalTimeout, std::uint32_t readTotalTimeoutMultiplier,
                        std::uint32_t readTotalTimeoutConstant,
                        std::uint32_t writeTotalTimeoutMultiplier,
                        std::uint32_t writeTotalTimeoutConstant, PortOpenError* error) {
    const HANDLE handle = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return Fail(error, ErrorKind(err), err);
    }
    // From here on the owner closes the handle and undoes what was done.
    CommHandle port(new CommPort{handle, std::nullopt, std::nullopt, {}});

    if (!SetupComm(handle, 1024, 1024)) return Fail(error, PortError::NotSerial, GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) return Fail(error, PortError::NotSerial, GetLastError());
    COMMTIMEOUTS before{};
    if (!GetCommTimeouts(handle, &before)) return Fail(error, PortError::NotSerial, GetLastError());
    // Whoever used the port before us gets it back as it was.
    port->savedState = dcb;
    port->savedTimeouts = before;
    // Only what the line needs changes; handshaking and the rest stay as the
    // driver has them for this port.
    dcb.BaudRate = baudRate;
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.fParity = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.ErrorChar = 0;
    if (!SetCommState(handle, &dcb)) return Fail(error, PortError::Settings, GetLastError());

    COMMTIMEOUTS timeouts{readIntervalTimeout, readTotalTimeoutMultiplier, readTotalTimeoutConstant,
                          writeTotalTimeoutMultiplier, writeTotalTimeoutConstant};
    if (!SetCommTimeouts(handle, &timeouts))
        return Fail(error, PortError::Settings, GetLastError());
    port->timeouts = timeouts;

    if (error != nullptr) *error = {};
    return port;
}

void DiscardInput(CommPort* port) {
    if (port != nullptr) PurgeComm(port->handle, PURGE_RXCLEAR);
}

std::uint32_t WritePort(CommPort* port, const std::uint8_t* bytes, std::uint32_t count) {
    if (port == nullptr) return 0;
    // A non-overlapped WriteFile on a COM port returns once the driver has
    // sent the bytes, so the reply window that follows is the display's.
    // No FlushFileBuffers after it: Wine implements that on a serial port by
    // throwing away whatever is still queued.
    DWORD written = 0;
    WriteFile(port->handle, bytes, count, &written, nullptr);
    return written;
}

namespace {

bool SleepsInRead(const COMMTIMEOUTS& t) {
    return t.ReadIntervalTimeout == kReadWaitsForOneByte &&
           t.ReadTotalTimeoutMultiplier == kReadWaitsForOneByte &&
           t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kReadWaitsForOneByte;
}

// A sleeping read waits no longer than what is left of the window, so the
// window ends on time whenever the read began.
bool FitReadToDeadline(CommPort& port, std::uint32_t left) {
    if (port.timeouts.ReadTotalTimeoutConstant == left) return true;
    COMMTIMEOUTS t = port.timeouts;
    t.ReadTotalTimeoutConstant = left;
    if (!SetCommTimeouts(port.handle, &t)) return false;
    port.timeouts = t;
    return true;
}

}  // namespace

bool ReadPortByte(CommPort* port, const Deadline& deadline, std::uint8_t* b) {
    if (port == nullptr) return false;
    const bool sleeping = SleepsInRead(port->timeouts);
    // With the polling time-outs each read returns at once, so this loop
    // polls without pausing; with the sleeping ones each read sleeps in the
    // driver until a byte comes or the window ends. The clock is looked at
    // first: no read begins once the window has closed.
    while (!deadline.Expired()) {
        if (sleeping) {
            const std::uint32_t left = deadline.TimeLeft();
            if (left == 0) break;
            if (!FitReadToDeadline(*port, left)) return false;
        }
        DWORD n = 0;
        // After a line error the driver fails every read until the port is
        // closed; no byte can come any more.
        if (!ReadFile(port->handle, b, 1, &n, nullptr)) return false;
        if (n == 1) return true;
    }
    return false;
}

void CommPortCloser::operator()(CommPort* port) const noexcept {
    if (port == nullptr) return;
    if (port->savedTimeouts) SetCommTimeouts(port->handle, &*port->savedTimeouts);
    if (port->savedState) SetCommState(port->handle, &*port->savedState);
    CloseHandle(port->handle);
    delete port;
}

}  // namespace totem
