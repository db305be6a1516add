#pragma once
// An HTTP/1.1 server that no client can hold: every connection is served by
// the same one I/O thread (an idle connection costs no thread), the
// headers and the body of a request are bounded in size and in time, a kept
// connection is closed once idle, each source address has its share of the
// connections, a full server closes its connection idle longest to take a
// new one, and only when none is idle is the newcomer told to come back
// later. Handlers get whole requests.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "http/error.h"
#include "http/message.h"

namespace totem::http {

struct Limits {
    std::size_t headerBytes = 8 * 1024;  // request line and fields; 431 past it
    std::size_t headerFields = 64;       // 431 past it
    std::size_t bodyBytes = 4096;        // 413 past it
    // From the connection (or, on a kept one, the first byte of a request)
    // to the end of its headers, and from there to the end of its body: past
    // either, the connection is closed.
    std::chrono::milliseconds headerTime{10'000};
    std::chrono::milliseconds bodyTime{10'000};
    // A kept connection between two requests.
    std::chrono::milliseconds idleTime{30'000};
    // To hand over an answer to a client that does not read.
    std::chrono::milliseconds writeTime{30'000};
    // Past it, the connection idle longest is closed for the newcomer; with
    // none idle, the newcomer has a 503 and is closed.
    std::size_t connections = 256;
    // From one address: past it, that address's own connection idle longest
    // is closed for its newcomer, or the newcomer has a 503. Loopback is an
    // address like any other: a reverse proxy on this host is one source,
    // and needs the share raised to the cap.
    std::size_t connectionsPerSource = 64;
};

struct ServerStats {
    std::size_t open = 0;       // connections now
    std::uint64_t refused = 0;  // turned away since the start, over the cap or the share
};

// "impossible d'écouter sur 127.0.0.1:8421 : adresse déjà prise": the
// French words for the log and the exit, both services'.
std::string ListenFailure(const std::string& where, const ListenError& e);

struct ServerCore;
class TlsContext;

class Server {
public:
    using Handler = std::function<void(Request, Reply)>;
    // The body of what the server answers by itself: 400, 413, 431, 503.
    using ErrorPage = std::function<Response(int status)>;

    // Binds and listens on `host` (IPv4) : `port` (0: a free port).
    static tl::expected<std::unique_ptr<Server>, ListenError> Listen(const std::string& host,
                                                                     int port, Limits limits,
                                                                     Handler handler,
                                                                     ErrorPage errorPage);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const;
    // Serves on the calling thread until Stop(). One thread only: the
    // connections share the loop without a strand each.
    void Run();
    // From any thread: no new connection, every connection closed, Run()
    // returns. Answers given after it go nowhere.
    void Stop();
    ServerStats Stats() const;

    // Over TLS (http/tls.h, in the totem_http_tls library).
    friend tl::expected<std::unique_ptr<Server>, ListenError> ListenTls(
        const std::string& host, int port, Limits limits, Handler handler, ErrorPage errorPage,
        std::shared_ptr<TlsContext> tls);

private:
    explicit Server(std::shared_ptr<ServerCore> core);
    // `prepare` says how each accepted connection is made.
    static tl::expected<std::unique_ptr<Server>, ListenError> ListenWith(
        const std::string& host, int port, Limits limits, Handler handler, ErrorPage errorPage,
        const std::function<void(ServerCore&)>& prepare);
    std::shared_ptr<ServerCore> core_;
};

}  // namespace totem::http
