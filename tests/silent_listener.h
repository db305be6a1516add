#pragma once
// A loopback port that never answers: its connections wait in its queue,
// never read. With `full`, the queue is already full, so the system drops
// further SYNs as a firewall would: a connection is not even made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace totem::testing {

class SilentListener {
public:
    enum class Address { V4, V6 };  // 127.0.0.1 or ::1
    // `port` 0: one of the system's choosing.
    SilentListener(Address at, int port, bool full) {
        sockaddr_storage s{};
        socklen_t len = 0;
        if (at == Address::V4) {
            auto& a = reinterpret_cast<sockaddr_in&>(s);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            len = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in6&>(s);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            len = sizeof a;
        }
        auto* address = reinterpret_cast<sockaddr*>(&s);
        fd_ = ::socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = fd_ >= 0 && ::bind(fd_, address, len) == 0 && ::listen(fd_, full ? 0 : 16) == 0 &&
              ::getsockname(fd_, address, &len) == 0;
        port_ = ntohs(at == Address::V4 ? reinterpret_cast<sockaddr_in&>(s).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(s).sin6_port);
        for (int i = 0; ok_ && full && i < 3; ++i) {
            const int c = ::socket(s.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(c, address, len);
            queued_.push_back(c);
        }
    }
    ~SilentListener() {
        for (int c : queued_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    bool Ok() const { return ok_; }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::vector<int> queued_;
};

}  // namespace totem::testing
