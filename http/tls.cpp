#include "http/tls.h"

// clang-format off
#include "http/asio.h"
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
// clang-format on
#include <openssl/err.h>
#include <openssl/x509.h>

#include "http/connection_impl.h"

namespace totem::http {

class TlsContext {
public:
    TlsContext() : context(asio::ssl::context::tls_server) {}
    asio::ssl::context context;
};

namespace {

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// TLS over the socket with its deadline: the handshake, each read and each
// write run under the deadline of the stream below.
struct TlsTransport {
    static constexpr bool kSecure = true;
    static constexpr auto kHandshake = asio::ssl::stream_base::server;
    using IoStream = asio::ssl::stream<Stream>;
    TlsTransport(Socket socket, std::shared_ptr<TlsContext> tls)
        : tls(std::move(tls)), stream(Stream(std::move(socket)), this->tls->context) {}
    Stream& Lowest() { return beast::get_lowest_layer(stream); }
    IoStream& Io() { return stream; }
    std::shared_ptr<TlsContext> tls;  // first: the stream holds its context
    IoStream stream;
};

// OpenSSL's own words for what went wrong last, for "(système : …)".
std::string OpenSslReason() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "raison inconnue";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

// A browser that has seen the page over TLS asks for it over TLS only, for
// two years: a network that strips TLS off the next visit gets nothing.
Response WithHsts(Response r) {
    r.Set("Strict-Transport-Security", "max-age=63072000");
    return r;
}

struct HstsSink : Reply::Sink {
    explicit HstsSink(Reply reply) : reply(std::move(reply)) {}
    void Send(Response r) override { reply(WithHsts(std::move(r))); }
    Reply reply;
};

}  // namespace

Result<std::shared_ptr<TlsContext>> LoadTlsContext(const std::string& certFile,
                                                   const std::string& keyFile) {
    const auto refuse = [](std::string words, std::string system = {}) {
        return tl::unexpected(Error{Code::Certificate, std::move(words), std::move(system)});
    };
    auto tls = std::make_shared<TlsContext>();
    SSL_CTX* ctx = tls->context.native_handle();
    // TLS 1.2 and 1.3 only, the server's order of ciphers, no renegotiation
    // started by the client, no compression. On TLS 1.2, only ephemeral keys
    // and authenticated encryption: CBC's padding has been a way in more
    // than once. TLS 1.3's own suites are all of that kind.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(
        ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    if (SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1 ||
        SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384") != 1)
        return refuse("OpenSSL refuse les suites de chiffrement", OpenSslReason());
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1)
        return refuse(certFile + " : certificat illisible", OpenSslReason());
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // OpenSSL compares the key with the certificate as it reads it.
        if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
            ERR_clear_error();
            return refuse(keyFile + " : cette clé n'est pas celle du certificat " + certFile);
        }
        return refuse(keyFile + " : clé illisible", OpenSslReason());
    }
    if (SSL_CTX_check_private_key(ctx) != 1)
        return refuse(keyFile + " : cette clé n'est pas celle du certificat " + certFile);
    return tls;
}

tl::expected<std::unique_ptr<Server>, ListenError> ListenTls(const std::string& host, int port,
                                                             Limits limits, Server::Handler handler,
                                                             Server::ErrorPage errorPage,
                                                             std::shared_ptr<TlsContext> tls) {
    auto hstsHandler = [handler = std::move(handler)](Request req, Reply reply) {
        handler(std::move(req), Reply(std::make_shared<HstsSink>(std::move(reply))));
    };
    auto hstsErrorPage = [errorPage = std::move(errorPage)](int status) {
        return WithHsts(errorPage(status));
    };
    return Server::ListenWith(
        host, port, limits, std::move(hstsHandler), std::move(hstsErrorPage),
        [tls = std::move(tls)](ServerCore& core) {
            core.make = [tls](std::shared_ptr<ServerCore> c, Socket socket) {
                return std::shared_ptr<Connection>(std::make_shared<HttpConnection<TlsTransport>>(
                    std::move(c), TlsTransport(std::move(socket), tls)));
            };
        });
}

template class HttpConnection<TlsTransport>;

}  // namespace totem::http
