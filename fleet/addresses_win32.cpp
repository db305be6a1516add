/*
 * Resolves a host into numeric address texts and polls a connecting socket without waiting,
 * through Winsock. The process must have started Winsock before these calls. Error values are
 * Winsock codes, as is TimedOutError's.
 */
#include <winsock2.h>
// After winsock2.h.
#include <ws2tcpip.h>

#include "fleet/addresses.h"

namespace totem::fleet {

tl::expected<std::vector<std::string>, int> ResolveAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return tl::unexpected(static_cast<int>(::WSAGetLastError()));
    // Keeps the system's order. An address that cannot be written as text is skipped, and only an
    // empty result becomes an error.
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text,
                          nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return tl::unexpected(static_cast<int>(WSAHOST_NOT_FOUND));
    return addresses;
}

TcpState TcpStateOf(int sock, int& err) {
    if (sock < 0) return TcpState::Pending;  // libmosquitto's loop says what became of it
    WSAPOLLFD p{static_cast<SOCKET>(sock), POLLOUT, 0};
    if (::WSAPoll(&p, 1, 0) <= 0) return TcpState::Pending;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) {
        int soError = 0;
        int len = sizeof soError;
        ::getsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_ERROR,
                     reinterpret_cast<char*>(&soError), &len);
        err = soError != 0 ? soError : WSAECONNREFUSED;
        return TcpState::Failed;
    }
    return (p.revents & POLLOUT) != 0 ? TcpState::Connected : TcpState::Pending;
}

int TimedOutError() { return WSAETIMEDOUT; }

}  // namespace totem::fleet
