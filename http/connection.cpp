#include "http/connection.h"

#include <iterator>

namespace totem::http {

namespace {

// What a closing connection reads and throws away before it closes, so that
// the client sees our answer and not a reset for the bytes it still sent.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr std::chrono::seconds kDrainTime{2};

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Answers the one request it was made for; closes when dropped unanswered.
class ReplyToConnection : public Reply::Sink {
public:
    explicit ReplyToConnection(std::shared_ptr<Connection> c) : connection_(std::move(c)) {}
    ~ReplyToConnection() override {
        if (!done_.exchange(true)) connection_->Deliver(std::nullopt);
    }
    void Send(Response response) override {
        if (!done_.exchange(true)) connection_->Deliver(std::move(response));
    }

private:
    std::shared_ptr<Connection> connection_;
    std::atomic<bool> done_{false};
};

bool Gone(const beast::error_code& ec) {
    return ec == beast::error::timeout || ec == asio::error::operation_aborted ||
           ec == asio::error::eof || ec == bhttp::error::end_of_stream ||
           ec == asio::error::connection_reset || ec == bhttp::error::partial_message;
}

}  // namespace

Connection::Connection(std::shared_ptr<ServerCore> core, Socket socket)
    : core_(std::move(core)),
      stream_(std::move(socket)),
      // Room for a request's headers and body: a flood stops at the limit.
      buffer_(core_->limits.headerBytes + core_->limits.bodyBytes + 4096) {
    ++core_->open;
    beast::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
}

Connection::~Connection() { --core_->open; }

// A new connection has its header time from the start: one that sends
// nothing is a client that trickles its headers at the slowest.
void Connection::Start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
}

void Connection::StartRefused() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Refuse(503); });
}

void Connection::CloseSoon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void Connection::Deliver(std::optional<Response> response) {
    core_->PostUnlessStopped([self = shared_from_this(), r = std::move(response)]() mutable {
        if (!r) return self->Close();
        self->Write(std::move(*r), self->parser_->get().keep_alive());
    });
}

// Between two requests of a kept connection, the idle time runs until the
// first byte of the next; from it, the header time.
void Connection::WaitForRequest() {
    if (closed_) return;
    if (buffer_.size() > 0) return ReadHeader();
    stream_.expires_after(core_->limits.idleTime);
    stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](
                                                       const beast::error_code& ec, std::size_t n) {
        if (ec) return self->Close();
        self->buffer_.commit(n);
        self->ReadHeader();
    });
}

void Connection::ReadHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_->limits.headerBytes));
    parser_->body_limit(core_->limits.bodyBytes);
    stream_.expires_after(core_->limits.headerTime);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                                 self->OnHeader(ec);
                             });
}

void Connection::OnHeader(const beast::error_code& ec) {
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return Refuse(431);
    if (ec == bhttp::error::body_limit) return Refuse(413);
    if (Gone(ec)) return Close();
    if (ec) return Refuse(400);
    const auto& m = parser_->get();
    version_ = m.version();
    if (static_cast<std::size_t>(std::distance(m.begin(), m.end())) > core_->limits.headerFields)
        return Refuse(431);
    if (parser_->is_done()) return Dispatch();
    if (beast::iequals(m[bhttp::field::expect], "100-continue")) {
        stream_.expires_after(core_->limits.writeTime);
        return asio::async_write(
            stream_, asio::buffer(kContinue, sizeof kContinue - 1),
            [self = shared_from_this()](const beast::error_code& e, std::size_t) {
                if (e) return self->Close();
                self->ReadBody();
            });
    }
    ReadBody();
}

void Connection::ReadBody() {
    stream_.expires_after(core_->limits.bodyTime);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                          self->OnBody(ec);
                      });
}

void Connection::OnBody(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit || ec == bhttp::error::buffer_overflow) return Refuse(413);
    if (Gone(ec)) return Close();
    if (ec) return Refuse(400);
    Dispatch();
}

void Connection::Dispatch() {
    // The handler may take its time (a ?wait=): no read is under way, so no
    // deadline either; the answer's write has its own.
    stream_.expires_never();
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
    head_ = m.method() == bhttp::verb::head;
    const auto sink = std::make_shared<ReplyToConnection>(shared_from_this());
    try {
        core_->handler(std::move(req), Reply(sink));
    } catch (const std::exception&) {
        // A handler that throws ends its request, never the I/O thread (and
        // an answer it gave first stands: a sink answers once).
        sink->Send(core_->errorPage(500));
    }
}

void Connection::Write(Response r, bool keepAlive) {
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
    stream_.expires_after(core_->limits.writeTime);
    bhttp::async_write(
        stream_, response_,
        [self = shared_from_this(), keepAlive](const beast::error_code& ec, std::size_t) {
            if (ec) return self->Close();
            if (!keepAlive) return self->LingeringClose();
            self->WaitForRequest();
        });
}

void Connection::Refuse(int status) {
    head_ = false;
    Write(core_->errorPage(status), false);
}

void Connection::LingeringClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    drained_ = 0;
    Drain();
}

void Connection::Drain() {
    stream_.async_read_some(asio::buffer(drain_), [self = shared_from_this()](
                                                      const beast::error_code& ec, std::size_t n) {
        self->drained_ += n;
        if (ec || self->drained_ > kDrainBytes) return self->Close();
        self->Drain();
    });
}

void Connection::Close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
}

}  // namespace totem::http
