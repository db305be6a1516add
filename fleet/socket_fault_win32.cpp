// libmosquitto leaves Winsock's own codes (WSAGetLastError) on Windows, for
// its sockets and its lookups alike.
#include <winsock2.h>
// After winsock2.h.
#include <ws2tcpip.h>

#include "fleet/socket_fault.h"
#include "link/comm_port.h"

namespace totem::fleet {

SocketFault SocketFaultOf(int err) {
    switch (err) {
        case WSAECONNREFUSED: return SocketFault::Refused;
        case WSAETIMEDOUT: return SocketFault::TimedOut;
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH: return SocketFault::Unreachable;
        case WSAECONNRESET:
        case WSAECONNABORTED: return SocketFault::Reset;
        default: return SocketFault::Other;
    }
}

LookupFault LookupFaultOf(int err) {
    if (err == WSAHOST_NOT_FOUND || err == WSANO_DATA) return LookupFault::NoName;
    if (err == WSATRY_AGAIN) return LookupFault::Again;
    return LookupFault::Other;
}

std::string LookupWords(int err) { return SystemErrorText(err); }

}  // namespace totem::fleet
