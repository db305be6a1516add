#pragma once
// A client that speaks HTTP by hand over a loopback socket, so that a test
// can send what no library would: headers without end, a body trickled, a
// connection that says nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace totem::testing {

class RawConnection {
public:
    // From `from` (another loopback address, say: each is a source of its
    // own to the server), or the system's choice.
    explicit RawConnection(int port, const char* from = nullptr)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (from) {
            sockaddr_in self{};
            self.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &self.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) return;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    RawConnection(RawConnection&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)),
          connected_(o.connected_),
          pending_(std::move(o.pending_)) {}

    bool Connected() const { return connected_; }

    // False once the server has closed its side.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One whole response (its head, and its body by Content-Length unless
    // it answers a HEAD), or what came before the connection closed or the
    // time ran out.
    std::string ReadResponse(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                             bool toHead = false) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto head = pending_.find("\r\n\r\n");
            if (head != std::string::npos) {
                const std::size_t length = toHead ? 0 : ContentLength(pending_.substr(0, head));
                if (pending_.size() >= head + 4 + length) {
                    std::string out = pending_.substr(0, head + 4 + length);
                    pending_.erase(0, out.size());
                    return out;
                }
            }
            if (!ReadSome(end)) return std::exchange(pending_, {});
        }
    }

    // True when the server closes the connection before `timeout`.
    bool ClosedWithin(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (ReadSome(end)) {
        }
        return closed_;
    }

private:
    static std::size_t ContentLength(const std::string& head) {
        std::string lower;
        for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    // False on close (closed_ set) or time-out.
    bool ReadSome(std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string pending_;
};

// "HTTP/1.1 431 Request..." → 431; 0 when there is no status line.
inline int StatusOf(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
    return std::stoi(response.substr(9, 3));
}

inline std::string BodyOf(const std::string& response) {
    const auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

}  // namespace totem::testing
