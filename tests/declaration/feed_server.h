/*
 * Runs a loopback server as coroutines on one io_context, driven by a single thread. The
 * constructor has the port listening before it starts that thread, then each accepted connection
 * gets its own coroutine, which does the TLS handshake if certificates were given, reads one
 * request, asks the test's route for a reply, writes it and closes. The route therefore runs on
 * the server's thread, and data it shares with the test needs its own synchronisation. Destruction
 * stops the loop and joins the thread, abandoning connections still open.
 */
#pragma once
// A small HTTP(S) server for the fetch tests, on 127.0.0.1 and a port the
// system picks, serving what each test tells it from its own thread.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp needs std::exchange
#include <vector>

namespace totem::declaration::testing {

class FeedServer {
public:
    // What a route returns for one request; the defaults make an empty 200 with a Content-Length.
    struct Reply {
        unsigned status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool chunked = false;
        bool stall = false;  // read the request, then answer nothing
    };
    static Reply Ok(std::string body, bool chunked = false) {
        Reply r;
        r.body = std::move(body);
        r.chunked = chunked;
        return r;
    }
    static Reply Status(unsigned status, std::string body = {}) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Reply Redirect(unsigned status, std::string location) {
        Reply r = Status(status);
        r.headers.emplace_back("Location", std::move(location));
        return r;
    }
    static Reply Stall() {
        Reply r;
        r.stall = true;
        return r;
    }
    using Route = std::function<Reply(const std::string& target)>;
    // Paths of PEM files; the certificate file may hold a whole chain.
    struct Tls {
        std::string certFile, keyFile;
    };

    explicit FeedServer(Route route, std::optional<Tls> tls = std::nullopt)
        : m_route(std::move(route)), m_tls(boost::asio::ssl::context::tls_server) {
        namespace asio = boost::asio;
        if (tls) {
            m_tls.use_certificate_chain_file(tls->certFile);
            m_tls.use_private_key_file(tls->keyFile, asio::ssl::context::pem);
            m_https = true;
        }
        m_acceptor.open(asio::ip::tcp::v4());
        // Port 0 lets the system choose a free one, so tests running side by side don't collide.
        m_acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
        m_acceptor.listen();
        // Read back before the thread starts and not changed after, so port() and Url() need no
        // lock.
        m_port = m_acceptor.local_endpoint().port();
        // Queued before run() is called: an io_context without work would return at once and end
        // the thread.
        asio::co_spawn(m_io, Accept(), asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~FeedServer() {
        // Makes run() return even with a stalled reply pending; join would otherwise wait for its
        // timer. The join comes before the members the coroutines use are destroyed.
        m_io.stop();
        m_thread.join();
    }
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    unsigned short port() const { return m_port; }
    std::string Url(const std::string& target) const {
        return std::string(m_https ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) +
               target;
    }

private:
    boost::asio::awaitable<void> Accept() {
        namespace asio = boost::asio;
        for (;;) {
            boost::system::error_code ec;
            asio::ip::tcp::socket socket =
                co_await m_acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            // An accept error ends the loop for good, while connections already accepted go on.
            if (ec) co_return;
            // A coroutine per connection keeps a stalled reply from blocking the next client.
            asio::co_spawn(m_io, Serve(std::move(socket)), asio::detached);
        }
    }

    // Takes the socket by value so that the coroutine's frame owns it for as long as the
    // connection lasts.
    boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket socket) {
        namespace asio = boost::asio;
        boost::system::error_code ec;
        if (!m_https) {
            co_await Answer(socket);
            socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
            co_return;
        }
        boost::beast::ssl_stream<asio::ip::tcp::socket> tls(std::move(socket), m_tls);
        co_await tls.async_handshake(asio::ssl::stream_base::server,
                                     asio::redirect_error(asio::use_awaitable, ec));
        // A client that rejects the certificate ends here, before the route is called.
        if (ec) co_return;
        co_await Answer(tls);
        // Sends the TLS closing alert, which tells the client that the data is complete rather
        // than cut. The error is ignored since the client may have gone already.
        co_await tls.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }

    // A template so that the plain socket and the TLS stream share the same exchange.
    template <class Stream>
    boost::asio::awaitable<void> Answer(Stream& stream) {
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
        boost::system::error_code ec;
        boost::beast::flat_buffer buffer;
        // With empty_body, a request that carries a body fails to read and gets no answer.
        http::request<http::empty_body> request;
        co_await http::async_read(stream, buffer, request,
                                  asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        const Reply reply = m_route(std::string(request.target()));
        if (reply.stall) {
            // Keeps the connection open and silent so that the client's own timeout has to act;
            // the destructor doesn't wait for the hour.
            asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
        // set() replaces a header of the same name, so of two equal names in a reply the last one
        // stays.
        for (const auto& [name, value] : reply.headers) response.set(name, value);
        response.body() = reply.body;
        // Chunked replies carry no Content-Length, so the client learns the size only by reading;
        // otherwise prepare_payload() announces it.
        if (reply.chunked) {
            response.chunked(true);
        } else {
            response.prepare_payload();
        }
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    }

    Route m_route;
    // Declared before m_acceptor, which is built on it and must be destroyed first.
    boost::asio::io_context m_io;
    boost::asio::ssl::context m_tls;
    boost::asio::ip::tcp::acceptor m_acceptor{m_io};
    bool m_https = false;
    unsigned short m_port = 0;
    std::thread m_thread;
};

}  // namespace totem::declaration::testing
