#pragma once
// Inside the server: what every connection shares, and one connection from
// its first byte to its close. Everything a connection does runs on its own
// strand, so one or two I/O threads may serve them all.
#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "http/asio.h"
#include "http/server.h"

namespace totem::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

class Connection;

// Held by every connection, so that the I/O context outlives the last one
// whatever order the owner and the handlers let go in.
struct ServerCore : std::enable_shared_from_this<ServerCore> {
    ServerCore(Limits limits, Server::Handler handler, Server::ErrorPage errorPage);

    void Accept();
    void Stop();
    // Posts `task` unless the server has stopped: after Stop() nothing more
    // may be queued, or the queue would keep its connections for ever.
    bool PostUnlessStopped(const asio::any_io_executor& executor, std::function<void()> task);

    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    const Limits limits;
    const Server::Handler handler;
    const Server::ErrorPage errorPage;
    int port = 0;

    std::atomic<std::size_t> open{0};
    std::atomic<std::uint64_t> refused{0};
    std::mutex mutex;  // stopped, connections
    bool stopped = false;
    std::list<std::weak_ptr<Connection>> connections;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<ServerCore> core, tcp::socket socket);
    ~Connection();

    void Start();
    // Over the cap: 503, then closed.
    void StartRefused();
    // From any thread.
    void CloseSoon();
    // From any thread; nullopt: no answer will come, close.
    void Deliver(std::optional<Response> response);

private:
    void WaitForRequest();
    void ReadHeader();
    void OnHeader(const beast::error_code& ec);
    void ReadBody();
    void OnBody(const beast::error_code& ec);
    void Dispatch();
    void Write(Response response, bool keepAlive);
    void Refuse(int status);
    void LingeringClose();
    void Drain();
    void Close();

    std::shared_ptr<ServerCore> core_;  // first: it goes last
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> response_;
    unsigned version_ = 11;
    bool head_ = false;
    bool closed_ = false;
    std::size_t drained_ = 0;
    std::array<char, 4096> drain_{};
};

}  // namespace totem::http
