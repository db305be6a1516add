#pragma once
// Inside the server: what every connection shares, and one connection from
// its first byte to its close, all of it on the one I/O thread.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "http/asio.h"
#include "http/connection_share.h"
#include "http/listen_options.h"
#include "http/server.h"

namespace totem::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
// One I/O thread runs the loop: the plain executor, no strand and no type
// erasure on each operation.
using Executor = asio::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<Executor>::other;
using Stream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;

// What the server holds of a connection, whatever it runs over.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void Start() = 0;
    // Over the cap: 503, then closed.
    virtual void StartRefused() = 0;
    // From any thread.
    virtual void CloseSoon() = 0;

    // Its place in the server's share; 0 when it was not admitted.
    ConnectionShare::Id shareId = 0;
};

struct ServerCore;
// Makes the connection for an accepted socket: plain here, TLS in tls.cpp.
using ConnectionMaker =
    std::function<std::shared_ptr<Connection>(std::shared_ptr<ServerCore>, Socket)>;

// Held by every connection, so that the I/O context outlives the last one
// whatever order the owner and the handlers let go in.
struct ServerCore : std::enable_shared_from_this<ServerCore> {
    ServerCore(Limits limits, Server::Handler handler, Server::ErrorPage errorPage);

    void Accept();
    void Stop();
    // Posts `task` unless the server has stopped: after Stop() nothing more
    // may be queued, or the queue would keep its connections for ever.
    bool PostUnlessStopped(std::function<void()> task);
    // A connection's state for the share (http/connection_share.h).
    void Idle(ConnectionShare::Id id);
    void Busy(ConnectionShare::Id id);
    void Leave(ConnectionShare::Id id);

    asio::io_context io;
    Acceptor acceptor;
    asio::basic_waitable_timer<std::chrono::steady_clock,
                               asio::wait_traits<std::chrono::steady_clock>, Executor>
        retry;
    const Limits limits;
    const Server::Handler handler;
    const Server::ErrorPage errorPage;
    ConnectionMaker make;
    int port = 0;

    std::atomic<std::size_t> open{0};
    std::atomic<std::uint64_t> refused{0};
    std::mutex mutex;  // stopped, connections, share
    bool stopped = false;
    ConnectionShare::Id lastId = 0;
    // Every connection made, admitted or told to come back, by id.
    std::unordered_map<ConnectionShare::Id, std::weak_ptr<Connection>> connections;
    ConnectionShare share;
};

// Plain TCP: the stream is the socket with its deadline.
struct PlainTransport {
    static constexpr bool kSecure = false;
    using IoStream = Stream;
    explicit PlainTransport(Socket socket) : stream(std::move(socket)) {}
    Stream& Lowest() { return stream; }
    IoStream& Io() { return stream; }
    Stream stream;
};

// One connection from its first byte to its close, all of it on the one
// I/O thread. `T` is the transport: PlainTransport, or TLS (tls.cpp), whose
// handshake comes first and whose close says so to the peer.
template <typename T>
class HttpConnection : public Connection, public std::enable_shared_from_this<HttpConnection<T>> {
public:
    HttpConnection(std::shared_ptr<ServerCore> core, T transport);
    ~HttpConnection() override;

    void Start() override;
    void StartRefused() override;
    void CloseSoon() override;
    // From any thread; nullopt: no answer will come, close.
    void Deliver(std::optional<Response> response);
    // From any thread: the client left (or the connection was closed)
    // before its answer.
    bool Gone() const { return gone_.load(); }

private:
    using std::enable_shared_from_this<HttpConnection<T>>::shared_from_this;
    void Handshake(void (HttpConnection::*then)());
    void WaitForFirstRequest();
    void WaitForRequest();
    void WaitForBytes(bool first);
    void ReadHeader();
    void OnHeader(const beast::error_code& ec);
    void ReadBody();
    void OnBody(const beast::error_code& ec);
    void Dispatch();
    // While a handler works, the client's close is seen (and a pipelined
    // request's first bytes end the watch: the client is still there).
    void WatchForClose();
    void StopWatching();
    void Write(Response response, bool keepAlive);
    void Refuse(int status);
    void Answer503();
    void LingeringClose();
    void Drain();
    void Close();

    std::shared_ptr<ServerCore> core_;  // first: it goes last
    T transport_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> response_;
    std::string remote_;
    unsigned version_ = 11;
    bool head_ = false;
    bool closed_ = false;
    bool watching_ = false;
    std::atomic<bool> gone_{false};
    std::size_t drained_ = 0;
    std::array<char, 4096> drain_{};
};

std::shared_ptr<Connection> MakePlainConnection(std::shared_ptr<ServerCore> core, Socket socket);

}  // namespace totem::http
