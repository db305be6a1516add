#pragma once
// The one HTTP(S) client: a request, its answer, within deadlines. Each
// exchange runs on a private io_context on the caller's thread, on a
// connection of its own ("Connection: close"). Over https the server's
// certificate is checked, and that it was made for the name asked.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "http/error.h"
#include "http/message.h"

namespace totem::http {

struct ClientUrl {
    bool https = false;
    std::string host;    // a name, an IPv4 address, or an IPv6 one without brackets
    std::string port;    // "443"
    std::string target;  // "/path?query", never empty
};

struct ClientRequest {
    std::string method = "GET";
    ClientUrl url;
    // Host, Content-Length and Connection are the client's.
    std::vector<Header> headers;
    std::string body;
};

struct ClientLimits {
    using Clock = std::chrono::steady_clock;
    // The whole exchange, whatever the steps below allow.
    Clock::time_point deadline = Clock::time_point::max();
    // Connecting, from the name lookup on; then the request and its answer.
    std::chrono::milliseconds connect = std::chrono::milliseconds::max();
    std::chrono::milliseconds answer = std::chrono::milliseconds::max();
    std::uint64_t maxBody = 8u << 20;
    // When set, a 200's body goes to this file and other answers' bodies
    // are not read: a download. Otherwise the body is in the answer.
    std::filesystem::path bodyFile;
    // Asked a few times a second; true ends the exchange at once (Stopped).
    std::function<bool()> interrupted;
};

struct ClientAnswer {
    unsigned status = 0;
    std::string reason;
    std::vector<Header> headers;
    std::string body;         // unless it went to the file
    std::uint64_t bytes = 0;  // written to the file

    std::string_view Get(std::string_view name) const { return FindHeader(headers, name); }
};

class Client {
public:
    // `peer` names the server in messages: "serveur du flux" gives
    // « connexion au serveur du flux … impossible ». `caFile`: the
    // authorities trusted for https; empty: the system's.
    static tl::expected<Client, ClientError> Create(std::string peer, const std::string& caFile);
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;

    tl::expected<ClientAnswer, ClientError> Send(const ClientRequest& request,
                                                 const ClientLimits& limits) const;

private:
    struct Impl;
    explicit Client(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The Host header's value: "[::1]:8443", "example.fr" on the scheme's port.
std::string HostHeader(const ClientUrl& url);

}  // namespace totem::http
