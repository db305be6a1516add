// One exchange as one coroutine on a private io_context: the socket carries
// the deadline of the step it is in, so a server that stalls at any step
// ends it with a time-out, and the io_context's own run limit backs that up
// for the name lookup, which no socket covers.
#include "http/client.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <limits>
#include <optional>
#include <utility>  // before Asio: Boost 1.74's awaitable.hpp needs std::exchange

namespace totem::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Answered = tl::expected<ClientAnswer, ClientError>;

// An address that never answers gives way to the next after this long.
constexpr auto kAddressTimeout = std::chrono::seconds(4);

// The unexpected value converts to the expected type of whichever function returns it, so Run,
// Talk, Create and Send can all use it.
tl::unexpected<ClientError> Fail(ClientErrorCode code, std::string message,
                                 std::string system = {}) {
    return tl::unexpected(ClientError{code, std::move(message), std::move(system)});
}

// `from` + `d`, without passing the clock's end.
Clock::time_point After(Clock::time_point from, std::chrono::milliseconds d) {
    // Compares before adding, since the sum itself could overflow. With 5000 ms of room left, 4999
    // is added and 5000 gives the clock's end.
    if (d >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from))
        return Clock::time_point::max();
    return from + d;
}

ClientError Late(const std::string& peer, const std::string& host) {
    return {ClientErrorCode::Timeout, "le " + peer + " n'a pas répondu à temps (" + host + ")", {}};
}

// True for a literal IPv4 or IPv6 address; parsing it does no lookup.
bool IsAddress(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Run connects, Talk sends and reads. The peer, TLS context, request and limits are held by
// reference, so they must outlive the coroutine. The time to connect is counted from construction,
// so a slow name lookup uses part of it.
class Exchange {
public:
    Exchange(const std::string& peer, ssl::context& tls, const ClientRequest& request,
             const ClientLimits& limits)
        : m_peer(peer),
          m_tls(tls),
          m_request(request),
          m_limits(limits),
          m_connectEnd(std::min(limits.deadline, After(Clock::now(), limits.connect))) {}

    // The latest the exchange may take, the name lookup included.
    Clock::time_point End() const {
        // With 5 s to connect and 10 s to answer this is 17 s after construction; with a deadline
        // at 8 s it is 10 s. The two extra seconds let the socket's own timer end the exchange
        // first.
        const auto connected = std::min(m_limits.deadline, After(m_connectEnd, m_limits.answer));
        return After(connected, std::chrono::seconds(2));
    }

    asio::awaitable<Answered> Run() {
        const ClientUrl& url = m_request.url;
        const auto executor = co_await asio::this_coro::executor;
        beast::error_code ec;
        tcp::resolver resolver(executor);
        // Here and below, redirect_error puts a failure in ec, where it would otherwise be thrown
        // out of the coroutine.
        const auto endpoints = co_await resolver.async_resolve(
            url.host, url.port, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return Fail(ClientErrorCode::Resolve,
                           "le nom « " + url.host + " » ne se résout pas : " + ec.message(),
                           ec.message());
        }
        beast::tcp_stream stream(executor);
        // Each address of the name in turn, IPv6 and IPv4: one that never
        // answers gives way to the next after kAddressTimeout, the last one
        // has what is left of the time to connect.
        std::string tried;
        std::size_t left = endpoints.size();
        for (const auto& entry : endpoints) {
            --left;
            // Set again for each attempt, because the previous expiry may already have passed.
            // With two silent addresses and 10 s to connect, the first gets 4 s and the second the
            // remaining 6 s.
            stream.expires_at(left == 0 ? m_connectEnd
                                        : std::min(m_connectEnd, Clock::now() + kAddressTimeout));
            co_await stream.async_connect(entry.endpoint(),
                                          asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) break;
            tried += (tried.empty() ? "" : ", ") + entry.endpoint().address().to_string();
            // Once the time to connect is over, another address would only fail at once.
            if (Clock::now() >= m_connectEnd) break;
        }
        if (ec) {
            // When the time is up the answer is a time-out, even if the last address failed for
            // another reason.
            if (Clock::now() >= m_connectEnd) co_return tl::unexpected(Late());
            // The addresses are joined with commas, so a comma means more than one. When the URL
            // already holds the address tried, the list is left out, as it would only repeat it.
            const bool several = tried.find(',') != std::string::npos;
            co_return Fail(ClientErrorCode::Connect,
                           "connexion au " + m_peer + " " + url.host + ":" + url.port +
                               " impossible : " + ec.message() +
                               (tried == url.host ? ""
                                                  : (several ? " (adresses essayées : "
                                                             : " (adresse essayée : ") +
                                                        tried + ")"),
                           ec.message());
        }
        // One end time covers the TLS handshake, the request and the whole answer; it is not
        // renewed between them, so a server that trickles bytes cannot stretch it.
        m_answerEnd = std::min(m_limits.deadline, After(Clock::now(), m_limits.answer));
        stream.expires_at(m_answerEnd);
        if (!url.https) co_return co_await Talk(stream);

        // The connected socket moves into the TLS stream with its expiry; `stream` must not be
        // used after this.
        beast::ssl_stream<beast::tcp_stream> tls(std::move(stream), m_tls);
        // The server name extension carries DNS names only, so a literal address is not sent in
        // it.
        if (!IsAddress(url.host)) SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str());
        // The certificate must be valid for the name (or address) we asked for.
        tls.set_verify_callback(ssl::host_name_verification(url.host));
        co_await tls.async_handshake(ssl::stream_base::client,
                                     asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == beast::error::timeout) co_return tl::unexpected(Late());
            // The category is checked first, because a number from another category could match
            // OpenSSL's reason by chance.
            const bool certificate = ec.category() == asio::error::get_ssl_category() &&
                                     ERR_GET_REASON(ec.value()) == SSL_R_CERTIFICATE_VERIFY_FAILED;
            co_return Fail(
                ClientErrorCode::Tls,
                "TLS avec le " + m_peer + " " + url.host + " refusé" +
                    (certificate ? " (certificat non reconnu, ou fait pour un autre nom)" : "") +
                    " : " + ec.message(),
                ec.message());
        }
        // No TLS close afterwards: the answer is complete, and waiting for
        // the server's close_notify would only risk the deadline.
        co_return co_await Talk(tls);
    }

private:
    ClientError Late() const { return http::Late(m_peer, m_request.url.host); }

    // Turns a stream failure into the error the caller sees. The clock is checked as well as the
    // code, so any failure after the end time counts as a time-out; `step` only words the protocol
    // case.
    ClientError StreamError(const beast::error_code& ec, const char* step) const {
        if (ec == beast::error::timeout || Clock::now() >= m_answerEnd) return Late();
        if (ec == bhttp::error::body_limit || ec == bhttp::error::header_limit) return TooLarge();
        return {
            ClientErrorCode::Protocol,
            "le " + m_peer + " : " + step + " : " + ec.message() + " (" + m_request.url.host + ")",
            ec.message()};
    }

    ClientError TooLarge() const {
        return {ClientErrorCode::TooLarge,
                "la réponse du " + m_peer + " dépasse " + std::to_string(m_limits.maxBody) +
                    " octets : refusée",
                {}};
    }

    // Written once for the plain and the TLS stream. The header is read alone first, so that the
    // status and declared length are known before choosing whether the body goes to memory, to a
    // file or is not read at all.
    template <class Stream>
    asio::awaitable<Answered> Talk(Stream& stream) {
        const ClientUrl& url = m_request.url;
        beast::error_code ec;
        bhttp::request<bhttp::string_body> request{bhttp::string_to_verb(m_request.method),
                                                   url.target, 11};
        // The caller's headers go first: `set` replaces a field of the same name, so the Host and
        // Connection set below win over the caller's.
        for (const Header& h : m_request.headers) request.set(h.name, h.value);
        request.set(bhttp::field::host, HostHeader(url));
        request.set(bhttp::field::connection, "close");
        request.body() = m_request.body;
        // prepare_payload sets the length field. A POST with an empty body thus still says
        // Content-Length: 0, while a GET without a body says nothing.
        if (!m_request.body.empty() || request.method() == bhttp::verb::post)
            request.prepare_payload();
        co_await bhttp::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return tl::unexpected(StreamError(ec, "envoi de la requête"));

        // Reading the header may also pull in the start of the body, so the same buffer must be
        // passed to the read that follows.
        beast::flat_buffer buffer;
        bhttp::response_parser<bhttp::empty_body> head;
        head.header_limit(16 * 1024);
        // An error page may be long: its status says more than its size. (Not
        // boost::none: Boost 1.74 compares a length with it and finds it over.)
        head.body_limit(std::numeric_limits<std::uint64_t>::max());
        co_await bhttp::async_read_header(stream, buffer, head,
                                          asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return tl::unexpected(StreamError(ec, "réponse"));

        ClientAnswer answer;
        answer.status = head.get().result_int();
        answer.reason = std::string(head.get().reason());
        for (const auto& field : head.get())
            answer.headers.push_back(
                {std::string(field.name_string()), std::string(field.value())});
        const bool toFile = !m_limits.bodyFile.empty();
        // Returns before the file is opened, so an error status leaves an existing file as it was.
        // The caller gets the status and headers with an empty body.
        if (toFile && answer.status != 200) co_return answer;  // its body is not the download
        // A declared length over the limit is refused before the body is read; one exactly at the
        // limit passes.
        if (head.content_length() && *head.content_length() > m_limits.maxBody)
            co_return tl::unexpected(TooLarge());

        if (!toFile) {
            // Takes over the parsed header and goes on with the body. The limit has to be set
            // here, since the header's parser was given the largest one.
            bhttp::response_parser<bhttp::string_body> parser(std::move(head));
            parser.body_limit(m_limits.maxBody);  // and for a body of unknown length
            co_await bhttp::async_read(stream, buffer, parser,
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return tl::unexpected(StreamError(ec, "réception de la réponse"));
            answer.body = std::move(parser.get().body());
            co_return answer;
        }
        bhttp::response_parser<bhttp::file_body> parser(std::move(head));
        parser.body_limit(m_limits.maxBody);
        // Write mode creates the file or empties an existing one, so its old content is gone even
        // if the transfer then fails.
        parser.get().body().open(m_limits.bodyFile.string().c_str(), beast::file_mode::write, ec);
        if (ec) {
            co_return Fail(
                ClientErrorCode::Write,
                "« " + m_limits.bodyFile.string() + " » ne peut pas être écrit : " + ec.message(),
                ec.message());
        }
        co_await bhttp::async_read(stream, buffer, parser,
                                   asio::redirect_error(asio::use_awaitable, ec));
        // Closed on both outcomes, and before file_size looks at it. After a failed read the file
        // stays with what had arrived.
        parser.get().body().close();
        if (ec) co_return tl::unexpected(StreamError(ec, "réception du flux"));
        std::error_code size;
        answer.bytes = std::filesystem::file_size(m_limits.bodyFile, size);
        co_return answer;
    }

    const std::string& m_peer;
    ssl::context& m_tls;
    const ClientRequest& m_request;
    const ClientLimits& m_limits;
    const Clock::time_point m_connectEnd;
    Clock::time_point m_answerEnd = Clock::time_point::max();
};

}  // namespace

struct Client::Impl {
    // Goes into the French messages after "le", "du" and "au", so it must be a noun that reads
    // well there.
    std::string peer;
    ssl::context tls{ssl::context::tls_client};
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete: unique_ptr needs the full type to destroy it.
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

tl::expected<Client, ClientError> Client::Create(std::string peer, const std::string& caFile) {
    auto impl = std::make_unique<Impl>();
    impl->peer = std::move(peer);
    // Verified peers only, TLS 1.2 at least.
    SSL_CTX_set_min_proto_version(impl->tls.native_handle(), TLS1_2_VERSION);
    beast::error_code ec;
    // An empty path means the system's own certificate authorities; otherwise only those in the
    // given file are loaded.
    if (caFile.empty()) {
        impl->tls.set_default_verify_paths(ec);
    } else {
        impl->tls.load_verify_file(caFile, ec);
    }
    if (ec) {
        return Fail(
            ClientErrorCode::Tls,
            "les autorités de certification « " + caFile + " » ne se lisent pas : " + ec.message(),
            ec.message());
    }
    // Without this mode a client handshake goes through even when the certificate fails its check,
    // and the host name callback set in Run would decide nothing.
    impl->tls.set_verify_mode(ssl::verify_peer);
    return Client(std::move(impl));
}

// Blocks the calling thread until the exchange ends, is interrupted or reaches its end time. Each
// call has its own io_context and connection; only the peer and the TLS context are shared between
// calls.
tl::expected<ClientAnswer, ClientError> Client::Send(const ClientRequest& request,
                                                     const ClientLimits& limits) const {
    std::optional<Answered> result;
    // `result` and `exchange` are declared outside the block because the coroutine and its
    // completion handler refer to them: the io_context must be destroyed first.
    Exchange exchange(impl_->peer, impl_->tls, request, limits);
    {
        asio::io_context io;
        asio::co_spawn(io, exchange.Run(), [&](std::exception_ptr e, Answered r) {
            if (e) {
                result = Fail(ClientErrorCode::Protocol,
                              "l'échange avec le " + impl_->peer + " a échoué");
            } else {
                result = std::move(r);
            }
        });
        // In slices, so that a stop asked for meanwhile is seen soon.
        const auto end = exchange.End();
        bool interrupted = false;
        // The context stops by itself once the coroutine has finished and no work is left, which
        // is the normal way out.
        while (!io.stopped() && Clock::now() < end) {
            io.run_for(std::chrono::milliseconds(100));
            if (limits.interrupted && limits.interrupted()) {
                // A result that is already there is kept, even if the stop was asked for in the
                // same slice.
                interrupted = !result.has_value();
                break;
            }
        }
        // Leaving the block destroys what is still waiting (a name lookup).
        if (interrupted) {
            result = Fail(ClientErrorCode::Stopped,
                          "échange avec le " + impl_->peer + " interrompu par l'arrêt");
        }
    }
    // The loop ran to the end time without a result, as when the name lookup hangs.
    if (!result) result = tl::unexpected(Late(impl_->peer, request.url.host));
    return std::move(*result);
}

// An IPv6 address needs brackets to set its colons apart from the port's, and the scheme's usual
// port is left out: "::1" on 8080 gives "[::1]:8080", while an https host on 443 stays bare.
std::string HostHeader(const ClientUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    const bool usualPort = url.port == (url.https ? "443" : "80");
    return (v6 ? "[" + url.host + "]" : url.host) + (usualPort ? "" : ":" + url.port);
}

}  // namespace totem::http
