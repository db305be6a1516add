/*
 * Maps Linux error codes to the shared fault kinds; socket codes come from errno and lookup codes
 * from getaddrinfo, so each needs its own function.
 */
#include <netdb.h>

#include <cerrno>

#include "fleet/socket_fault.h"

namespace totem::fleet {

SocketFault SocketFaultOf(int err) {
    switch (err) {
        case ECONNREFUSED: return SocketFault::Refused;
        case ETIMEDOUT: return SocketFault::TimedOut;
        case EHOSTUNREACH:
        case ENETUNREACH: return SocketFault::Unreachable;
        case ECONNRESET:
        // EPIPE means writing to a connection already closed, hence Reset.
        case EPIPE: return SocketFault::Reset;
        default: return SocketFault::Other;
    }
}

LookupFault LookupFaultOf(int err) {
    if (err == EAI_NONAME || err == EAI_NODATA) return LookupFault::NoName;
    if (err == EAI_AGAIN) return LookupFault::Again;
    return LookupFault::Other;
}

std::string LookupWords(int err) { return gai_strerror(err); }

}  // namespace totem::fleet
