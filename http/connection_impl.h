#pragma once
// The body of HttpConnection, for the files that instantiate it over their
// transport (connection.cpp: plain; tls.cpp: TLS).
#include <iterator>

#include "http/connection.h"

namespace totem::http {

namespace connection_detail {

// What a closing connection reads and throws away before it closes, so that
// the client sees our answer and not a reset for the bytes it still sent.
inline constexpr std::size_t kDrainBytes = 64 * 1024;
inline constexpr std::chrono::seconds kDrainTime{2};

inline constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Answers the one request it was made for; closes when dropped unanswered.
template <typename C>
class ReplyToConnection : public Reply::Sink {
public:
    explicit ReplyToConnection(std::shared_ptr<C> c) : connection_(std::move(c)) {}
    ~ReplyToConnection() override {
        if (!done_.exchange(true)) connection_->Deliver(std::nullopt);
    }
    void Send(Response response) override {
        if (!done_.exchange(true)) connection_->Deliver(std::move(response));
    }
    bool Gone() const override { return connection_->Gone(); }

private:
    std::shared_ptr<C> connection_;
    std::atomic<bool> done_{false};
};

inline bool Gone(const beast::error_code& ec) {
    return ec == beast::error::timeout || ec == asio::error::operation_aborted ||
           ec == asio::error::eof || ec == bhttp::error::end_of_stream ||
           ec == asio::error::connection_reset || ec == bhttp::error::partial_message;
}

}  // namespace connection_detail

template <typename T>
HttpConnection<T>::HttpConnection(std::shared_ptr<ServerCore> core, T transport)
    : core_(std::move(core)),
      transport_(std::move(transport)),
      // Room for a request's headers and body: a flood stops at the limit.
      buffer_(core_->limits.headerBytes + core_->limits.bodyBytes + 4096) {
    ++core_->open;
    beast::error_code ec;
    auto& socket = transport_.Lowest().socket();
    socket.set_option(tcp::no_delay(true), ec);
    const auto peer = socket.remote_endpoint(ec);
    if (!ec) remote_ = peer.address().to_string();
}

template <typename T>
HttpConnection<T>::~HttpConnection() {
    core_->Leave(shareId);
    --core_->open;
}

template <typename T>
void HttpConnection<T>::Start() {
    asio::dispatch(transport_.Lowest().get_executor(), [self = shared_from_this()] {
        self->Handshake(&HttpConnection::WaitForFirstRequest);
    });
}

template <typename T>
void HttpConnection<T>::StartRefused() {
    asio::dispatch(transport_.Lowest().get_executor(),
                   [self = shared_from_this()] { self->Handshake(&HttpConnection::Answer503); });
}

template <typename T>
void HttpConnection<T>::CloseSoon() {
    asio::post(transport_.Lowest().get_executor(), [self = shared_from_this()] { self->Close(); });
}

template <typename T>
void HttpConnection<T>::Handshake(void (HttpConnection::*then)()) {
    if constexpr (T::kSecure) {
        // Idle until its first byte, which the handshake then takes from us.
        transport_.Lowest().expires_after(core_->limits.headerTime);
        core_->Idle(shareId);
        transport_.Lowest().async_read_some(
            buffer_.prepare(1),
            [self = shared_from_this(), then](const beast::error_code& ec, std::size_t n) {
                if (ec) return self->Close();
                self->core_->Busy(self->shareId);
                self->buffer_.commit(n);
                self->transport_.Io().async_handshake(
                    T::kHandshake, self->buffer_.data(),
                    [self, then](const beast::error_code& e, std::size_t used) {
                        if (e) return self->Close();
                        self->buffer_.consume(used);
                        ((*self).*then)();
                    });
            });
    } else {
        ((*this).*then)();
    }
}

template <typename T>
void HttpConnection<T>::Answer503() {
    Refuse(503);
}

template <typename T>
void HttpConnection<T>::Deliver(std::optional<Response> response) {
    core_->PostUnlessStopped([self = shared_from_this(), r = std::move(response)]() mutable {
        self->StopWatching();
        if (!r) return self->Close();
        self->Write(std::move(*r), self->parser_->get().keep_alive());
    });
}

// A new connection has its header time from the start: one that sends
// nothing is a client that trickles its headers at the slowest. Over TLS,
// the handshake counts in that time.
template <typename T>
void HttpConnection<T>::WaitForFirstRequest() {
    if constexpr (!T::kSecure) transport_.Lowest().expires_after(core_->limits.headerTime);
    WaitForBytes(true);
}

// Between two requests of a kept connection, the idle time runs until the
// first byte of the next; from it, the header time.
template <typename T>
void HttpConnection<T>::WaitForRequest() {
    if (closed_) return;
    transport_.Lowest().expires_after(buffer_.size() > 0 ? core_->limits.headerTime
                                                         : core_->limits.idleTime);
    if (buffer_.size() > 0) return ReadHeader();
    WaitForBytes(false);
}

// Until its first byte, a request may be closed to make room (idle, for the
// share); from it, it is under way.
template <typename T>
void HttpConnection<T>::WaitForBytes(bool first) {
    core_->Idle(shareId);
    transport_.Io().async_read_some(
        buffer_.prepare(1024),
        [self = shared_from_this(), first](const beast::error_code& ec, std::size_t n) {
            if (ec) return self->Close();
            self->core_->Busy(self->shareId);
            self->buffer_.commit(n);
            if (!first) self->transport_.Lowest().expires_after(self->core_->limits.headerTime);
            self->ReadHeader();
        });
}

template <typename T>
void HttpConnection<T>::ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_->limits.headerBytes));
    parser_->body_limit(core_->limits.bodyBytes);
    bhttp::async_read_header(transport_.Io(), buffer_, *parser_,
                             [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                                 self->OnHeader(ec);
                             });
}

template <typename T>
void HttpConnection<T>::OnHeader(const beast::error_code& ec) {
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return Refuse(431);
    if (ec == bhttp::error::body_limit) return Refuse(413);
    if (connection_detail::Gone(ec)) return Close();
    if (ec) return Refuse(400);
    const auto& m = parser_->get();
    version_ = m.version();
    if (static_cast<std::size_t>(std::distance(m.begin(), m.end())) > core_->limits.headerFields)
        return Refuse(431);
    if (parser_->is_done()) return Dispatch();
    if (beast::iequals(m[bhttp::field::expect], "100-continue")) {
        transport_.Lowest().expires_after(core_->limits.writeTime);
        return asio::async_write(
            transport_.Io(),
            asio::buffer(connection_detail::kContinue, sizeof connection_detail::kContinue - 1),
            [self = shared_from_this()](const beast::error_code& e, std::size_t) {
                if (e) return self->Close();
                self->ReadBody();
            });
    }
    ReadBody();
}

template <typename T>
void HttpConnection<T>::ReadBody() {
    transport_.Lowest().expires_after(core_->limits.bodyTime);
    bhttp::async_read(transport_.Io(), buffer_, *parser_,
                      [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                          self->OnBody(ec);
                      });
}

template <typename T>
void HttpConnection<T>::OnBody(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow) return Refuse(413);
    if (connection_detail::Gone(ec)) return Close();
    if (ec) return Refuse(400);
    Dispatch();
}

template <typename T>
void HttpConnection<T>::Dispatch() {
    // The handler may take its time (a ?wait=): no read is under way, so no
    // deadline either; the answer's write has its own.
    transport_.Lowest().expires_never();
    auto& m = parser_->get();
    Request req;
    req.method = std::string(m.method_string());
    req.target = std::string(m.target());
    const auto mark = req.target.find('?');
    req.path = PercentDecode(std::string_view(req.target).substr(0, mark));
    if (mark != std::string::npos) req.query = req.target.substr(mark + 1);
    for (const auto& f : m)
        req.headers.push_back({std::string(f.name_string()), std::string(f.value())});
    req.body = std::move(m.body());
    req.remote = remote_;
    head_ = m.method() == bhttp::verb::head;
    const auto sink =
        std::make_shared<connection_detail::ReplyToConnection<HttpConnection>>(shared_from_this());
    WatchForClose();
    try {
        core_->handler(std::move(req), Reply(sink));
    } catch (const std::exception&) {
        // A handler that throws ends its request, never the I/O thread (and
        // an answer it gave first stands: a sink answers once).
        sink->Send(core_->errorPage(500));
    }
}

template <typename T>
void HttpConnection<T>::WatchForClose() {
    // A wait for readable bytes takes none of them: a pipelined request
    // stays for its turn.
    watching_ = true;
    transport_.Lowest().socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](const beast::error_code& ec) {
            if (!self->watching_ || ec == asio::error::operation_aborted) return;
            self->watching_ = false;
            char byte = 0;
            beast::error_code peeked;
            const std::size_t n = self->transport_.Lowest().socket().receive(
                asio::buffer(&byte, 1), tcp::socket::message_peek, peeked);
            if (ec || peeked || n == 0) self->Close();
        });
}

template <typename T>
void HttpConnection<T>::StopWatching() {
    if (!watching_) return;
    watching_ = false;
    beast::error_code ignored;
    transport_.Lowest().socket().cancel(ignored);
}

template <typename T>
void HttpConnection<T>::Write(Response r, bool keepAlive) {
    if (closed_) return;
    response_ = {};
    response_.result(static_cast<unsigned>(r.status));
    response_.version(version_);
    for (Header& h : r.headers) response_.set(h.name, std::move(h.value));
    response_.body() = std::move(r.body);
    response_.prepare_payload();
    if (head_) {
        const auto length = response_.body().size();
        response_.body().clear();
        response_.content_length(length);
    }
    response_.keep_alive(keepAlive);
    transport_.Lowest().expires_after(core_->limits.writeTime);
    bhttp::async_write(
        transport_.Io(), response_,
        [self = shared_from_this(), keepAlive](const beast::error_code& ec, std::size_t) {
            if (ec) return self->Close();
            if (!keepAlive) return self->LingeringClose();
            self->WaitForRequest();
        });
}

template <typename T>
void HttpConnection<T>::Refuse(int status) {
    head_ = false;
    Write(core_->errorPage(status), false);
}

template <typename T>
void HttpConnection<T>::LingeringClose() {
    transport_.Lowest().expires_after(connection_detail::kDrainTime);
    if constexpr (T::kSecure) {
        // TLS says it ends with its own message; the client that reads it has
        // our answer whole.
        transport_.Io().async_shutdown(
            [self = shared_from_this()](const beast::error_code&) { self->Close(); });
    } else {
        beast::error_code ignored;
        transport_.Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        drained_ = 0;
        Drain();
    }
}

template <typename T>
void HttpConnection<T>::Drain() {
    transport_.Lowest().async_read_some(
        asio::buffer(drain_),
        [self = shared_from_this()](const beast::error_code& ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > connection_detail::kDrainBytes) return self->Close();
            self->Drain();
        });
}

template <typename T>
void HttpConnection<T>::Close() {
    if (closed_) return;
    closed_ = true;
    gone_ = true;
    core_->Leave(shareId);
    beast::error_code ignored;
    transport_.Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    transport_.Lowest().close();
}

}  // namespace totem::http
