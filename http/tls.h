#pragma once
// The server over TLS: the same connections, limits and deadlines, each
// behind a TLS handshake (TLS 1.2 with ephemeral keys and authenticated
// encryption only, or TLS 1.3) with a certificate and its key read from
// files; every answer tells the browser to come back over TLS only
// (Strict-Transport-Security). In its own library (totem_http_tls, with OpenSSL): a
// server that serves in plain HTTP needs neither.
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "http/server.h"

namespace totem::http {

class TlsContext;

// The certificate (with its chain, PEM) and its private key; the error
// (Certificate) names the file and says why, OpenSSL's reason apart.
Result<std::shared_ptr<TlsContext>> LoadTlsContext(const std::string& certFile,
                                                   const std::string& keyFile);

tl::expected<std::unique_ptr<Server>, ListenError> ListenTls(const std::string& host, int port,
                                                             Limits limits, Server::Handler handler,
                                                             Server::ErrorPage errorPage,
                                                             std::shared_ptr<TlsContext> tls);

}  // namespace totem::http
