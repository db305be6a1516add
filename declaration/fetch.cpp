// The download, as one coroutine on a private io_context: the socket carries
// the deadline of the whole download, so a server that stalls at any step
// ends it with a time-out, and the io_context's own run limit backs that up
// for the name lookup, which no socket covers.
#include "fetch.h"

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

#include "feed_url.h"

namespace totem::declaration {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Result = tl::expected<Fetched, FetchError>;

constexpr auto kAddressTimeout = std::chrono::seconds(4);

tl::unexpected<FetchError> Fail(FetchErrorCode code, std::string message) {
    return tl::unexpected(FetchError{code, std::move(message)});
}

std::string Megabytes(std::uint64_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " Mo"
                               : std::to_string(bytes) + " octets";
}

// "0,5 s", "60 s".
std::string Seconds(std::chrono::milliseconds d) {
    const auto ms = d.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) text += "," + std::to_string(ms % 1000 / 100);
    return text + " s";
}

bool IsAddress(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

bool IsRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request brought: the body is in the part file when status is 200.
struct Answer {
    unsigned status = 0;
    std::string reason;
    std::string location;
    std::string lastModified;
    std::uint64_t bytes = 0;
};
using AnswerResult = tl::expected<Answer, FetchError>;

class Download {
public:
    Download(const FetchOptions& options, std::filesystem::path part)
        : m_options(options),
          m_part(std::move(part)),
          m_deadline(Clock::now() + options.timeout),
          m_tls(ssl::context::tls_client) {}

    // The TLS settings, once: verified peers only, TLS 1.2 at least.
    tl::expected<void, FetchError> SetUpTls() {
        SSL_CTX_set_min_proto_version(m_tls.native_handle(), TLS1_2_VERSION);
        beast::error_code ec;
        if (m_options.caFile.empty()) {
            m_tls.set_default_verify_paths(ec);
        } else {
            m_tls.load_verify_file(m_options.caFile, ec);
        }
        if (ec) {
            return Fail(FetchErrorCode::Tls, "les autorités de certification « " +
                                                 m_options.caFile +
                                                 " » ne se lisent pas : " + ec.message());
        }
        m_tls.set_verify_mode(ssl::verify_peer);
        return {};
    }

    asio::awaitable<Result> Run(FeedUrl url) {
        for (int redirects = 0;; ++redirects) {
            AnswerResult answer = co_await Get(url);
            if (!answer) co_return tl::unexpected(answer.error());
            if (answer->status == 200) {
                co_return Fetched{answer->bytes, FormatFeedUrl(url), answer->lastModified};
            }
            if (!IsRedirect(answer->status)) {
                co_return Fail(FetchErrorCode::HttpStatus,
                               "le serveur du flux a répondu " + std::to_string(answer->status) +
                                   " " + answer->reason + " (" + FormatFeedUrl(url) + ")");
            }
            if (redirects == m_options.maxRedirects) {
                co_return Fail(FetchErrorCode::Redirect,
                               "le serveur du flux redirige plus de " +
                                   std::to_string(m_options.maxRedirects) + " fois");
            }
            auto next = Follow(url, answer->location);
            if (!next) co_return tl::unexpected(next.error());
            url = *next;
        }
    }

private:
    static tl::expected<FeedUrl, FetchError> Follow(const FeedUrl& from,
                                                    const std::string& location) {
        std::optional<FeedUrl> to;
        if (!location.empty() && location[0] == '/' &&
            (location.size() < 2 || location[1] != '/')) {
            // A path on the same server.
            to = ParseFeedUrl(FormatFeedUrl(FeedUrl{from.https, from.host, from.port, "/"}) +
                              location.substr(1));
        } else {
            to = ParseFeedUrl(location);
        }
        if (!to) {
            return Fail(
                FetchErrorCode::Redirect,
                "le serveur du flux redirige vers une adresse refusée « " + location + " »");
        }
        if (from.https && !to->https) {
            return Fail(
                FetchErrorCode::Redirect,
                "le serveur du flux redirige de https vers http : refusé (" + location + ")");
        }
        return *to;
    }

    FetchError StreamError(const beast::error_code& ec, const FeedUrl& url,
                           const char* step) const {
        if (ec == beast::error::timeout || Clock::now() >= m_deadline) {
            return {FetchErrorCode::Timeout, "le serveur du flux n'a pas tout envoyé en " +
                                                 Seconds(m_options.timeout) + " (" + url.host +
                                                 ")"};
        }
        if (ec == http::error::body_limit || ec == http::error::header_limit) {
            return {FetchErrorCode::TooLarge,
                    "le flux téléchargé dépasse " + Megabytes(m_options.maxBytes) + " : refusé"};
        }
        return {FetchErrorCode::Protocol, std::string("le serveur du flux : ") + step + " : " +
                                              ec.message() + " (" + url.host + ")"};
    }

    asio::awaitable<AnswerResult> Get(const FeedUrl& url) {
        const auto executor = co_await asio::this_coro::executor;
        beast::error_code ec;
        tcp::resolver resolver(executor);
        const auto endpoints = co_await resolver.async_resolve(
            url.host, url.port, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return Fail(FetchErrorCode::Resolve,
                           "le nom « " + url.host + " » ne se résout pas : " + ec.message());
        }
        beast::tcp_stream stream(executor);
        // Each address of the name in turn, IPv6 and IPv4: one that never
        // answers gives way to the next after kAddressTimeout, the last one
        // has what is left of the deadline.
        std::string tried;
        std::size_t left = endpoints.size();
        for (const auto& entry : endpoints) {
            --left;
            stream.expires_at(left == 0 ? m_deadline
                                        : std::min(m_deadline, Clock::now() + kAddressTimeout));
            co_await stream.async_connect(entry.endpoint(),
                                          asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) break;
            tried += (tried.empty() ? "" : ", ") + entry.endpoint().address().to_string();
            if (Clock::now() >= m_deadline) break;
        }
        if (ec) {
            if (Clock::now() >= m_deadline) co_return tl::unexpected(StreamError(ec, url, ""));
            const bool several = tried.find(',') != std::string::npos;
            co_return Fail(FetchErrorCode::Connect,
                           "connexion au serveur du flux " + url.host + ":" + url.port +
                               " impossible : " + ec.message() +
                               (tried == url.host ? ""
                                                  : (several ? " (adresses essayées : "
                                                             : " (adresse essayée : ") +
                                                        tried + ")"));
        }
        if (!url.https) co_return co_await Exchange(stream, url);

        beast::ssl_stream<beast::tcp_stream> tls(std::move(stream), m_tls);
        if (!IsAddress(url.host)) SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str());
        // The certificate must be valid for the name (or address) we asked for.
        tls.set_verify_callback(ssl::host_name_verification(url.host));
        co_await tls.async_handshake(ssl::stream_base::client,
                                     asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == beast::error::timeout) co_return tl::unexpected(StreamError(ec, url, ""));
            const bool certificate = ec.category() == asio::error::get_ssl_category() &&
                                     ERR_GET_REASON(ec.value()) == SSL_R_CERTIFICATE_VERIFY_FAILED;
            co_return Fail(
                FetchErrorCode::Tls,
                "TLS avec le serveur du flux " + url.host + " refusé" +
                    (certificate ? " (certificat non reconnu, ou fait pour un autre nom)" : "") +
                    " : " + ec.message());
        }
        // No TLS close afterwards: the body is complete, and waiting for the
        // server's close_notify would only risk the deadline.
        co_return co_await Exchange(tls, url);
    }

    template <class Stream>
    asio::awaitable<AnswerResult> Exchange(Stream& stream, const FeedUrl& url) {
        beast::error_code ec;
        http::request<http::empty_body> request{http::verb::get, url.target, 11};
        const bool v6 = url.host.find(':') != std::string::npos;
        const bool usualPort = url.port == (url.https ? "443" : "80");
        request.set(http::field::host,
                    (v6 ? "[" + url.host + "]" : url.host) + (usualPort ? "" : ":" + url.port));
        request.set(http::field::user_agent, "totem-agent");
        request.set(http::field::accept, "application/zip, */*");
        request.set(http::field::accept_encoding, "identity");
        request.set(http::field::connection, "close");
        co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return tl::unexpected(StreamError(ec, url, "envoi de la requête"));

        beast::flat_buffer buffer;
        http::response_parser<http::file_body> parser;
        parser.header_limit(16 * 1024);
        // An error page may be long: its status says more than its size. (Not
        // boost::none: Boost 1.74 compares a length with it and finds it over.)
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        co_await http::async_read_header(stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return tl::unexpected(StreamError(ec, url, "réponse"));

        Answer answer;
        const auto& head = parser.get();
        answer.status = head.result_int();
        answer.reason = std::string(head.reason());
        answer.location = std::string(head[http::field::location]);
        answer.lastModified = std::string(head[http::field::last_modified]);
        if (answer.status != 200) co_return answer;  // its body is not the feed
        if (parser.content_length() && *parser.content_length() > m_options.maxBytes) {
            co_return tl::unexpected(StreamError(http::error::body_limit, url, ""));
        }
        parser.body_limit(m_options.maxBytes);  // and for a body of unknown length

        parser.get().body().open(m_part.string().c_str(), beast::file_mode::write, ec);
        if (ec) {
            co_return Fail(FetchErrorCode::Write, "le flux ne peut pas être écrit dans « " +
                                                      m_part.string() + " » : " + ec.message());
        }
        co_await http::async_read(stream, buffer, parser,
                                  asio::redirect_error(asio::use_awaitable, ec));
        parser.get().body().close();
        if (ec) co_return tl::unexpected(StreamError(ec, url, "réception du flux"));
        std::error_code size;
        answer.bytes = std::filesystem::file_size(m_part, size);
        co_return answer;
    }

    const FetchOptions& m_options;
    const std::filesystem::path m_part;
    const Clock::time_point m_deadline;
    ssl::context m_tls;
};

}  // namespace

const char* FetchErrorName(FetchErrorCode code) {
    switch (code) {
        case FetchErrorCode::BadUrl: return "bad_url";
        case FetchErrorCode::Resolve: return "resolve";
        case FetchErrorCode::Connect: return "connect";
        case FetchErrorCode::Tls: return "tls";
        case FetchErrorCode::Timeout: return "timeout";
        case FetchErrorCode::HttpStatus: return "http_status";
        case FetchErrorCode::TooLarge: return "too_large";
        case FetchErrorCode::Redirect: return "redirect";
        case FetchErrorCode::Protocol: return "protocol";
        case FetchErrorCode::Write: return "write";
    }
    return "?";
}

tl::expected<Fetched, FetchError> FetchFeed(const std::string& url,
                                            const std::filesystem::path& dest,
                                            const FetchOptions& options) {
    const auto parsed = ParseFeedUrl(url);
    if (!parsed) return Fail(FetchErrorCode::BadUrl, "adresse du flux refusée « " + url + " »");
    std::filesystem::path part = dest;
    part += ".part";

    std::optional<Result> result;
    Download download(options, part);
    if (parsed->https) {
        if (auto tls = download.SetUpTls(); !tls) return tl::unexpected(tls.error());
    }
    {
        asio::io_context io;
        asio::co_spawn(io, download.Run(*parsed), [&](std::exception_ptr e, Result r) {
            if (e) {
                result = Fail(FetchErrorCode::Protocol, "le téléchargement du flux a échoué");
            } else {
                result = std::move(r);
            }
        });
        // In slices, so that a stop asked for meanwhile is seen soon.
        const auto end =
            std::chrono::steady_clock::now() + options.timeout + std::chrono::seconds(2);
        bool interrupted = false;
        while (!io.stopped() && std::chrono::steady_clock::now() < end) {
            io.run_for(std::chrono::milliseconds(100));
            if (options.interrupted && options.interrupted()) {
                interrupted = !result.has_value();
                break;
            }
        }
        // Leaving the block destroys what is still waiting (a name lookup).
        if (interrupted) {
            result = Fail(FetchErrorCode::Timeout, "téléchargement du flux interrompu par l'arrêt");
        }
    }
    if (!result) {
        result = Fail(FetchErrorCode::Timeout,
                      "le serveur du flux n'a pas répondu à temps (" + parsed->host + ")");
    }
    std::error_code ec;
    if (*result) {
        std::filesystem::rename(part, dest, ec);
        if (ec) {
            result = Fail(FetchErrorCode::Write, "le flux ne peut pas remplacer « " +
                                                     dest.string() + " » : " + ec.message());
        }
    }
    if (!*result) std::filesystem::remove(part, ec);
    return *result;
}

}  // namespace totem::declaration
