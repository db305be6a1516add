#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "fleet/addresses.h"

namespace totem::fleet {

tl::expected<std::vector<std::string>, int> ResolveAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0)
        return tl::unexpected(rc);
    std::vector<std::string> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return tl::unexpected(EAI_NONAME);
    return addresses;
}

TcpState TcpStateOf(int sock, int& err) {
    if (sock < 0) return TcpState::Pending;  // libmosquitto's loop says what became of it
    pollfd p{sock, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) return TcpState::Pending;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) {
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &len);
        // A TLS handshake begun on the pending socket may have taken the
        // error already; a socket closed before it connected was refused.
        err = soError != 0 ? soError : ECONNREFUSED;
        return TcpState::Failed;
    }
    return (p.revents & POLLOUT) != 0 ? TcpState::Connected : TcpState::Pending;
}

int TimedOutError() { return ETIMEDOUT; }

}  // namespace totem::fleet
