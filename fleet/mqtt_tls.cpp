/*
 * Builds an OpenSSL client context that carries the expected name and reports the certificate
 * verdict through a caller's long. The name is set once on the context, and the callback acts on
 * each connection made from it.
 */
#include "fleet/mqtt_tls.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace totem::fleet {

ssl_ctx_st* NameCheckingContext(const std::string& host, long* verifyResult) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return nullptr;
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    SSL_CTX_set_app_data(context, verifyResult);
    SSL_CTX_set_info_callback(context, [](const SSL* ssl, int where, int) {
        SSL* s = const_cast<SSL*>(ssl);
        if ((where & SSL_CB_HANDSHAKE_START) != 0) {
            // OpenSSL's own verification, with the name above, in place of
            // libmosquitto's check against the address.
            SSL_set_verify(s, SSL_VERIFY_PEER,
                           [](int chainAndNameHold, X509_STORE_CTX*) { return chainAndNameHold; });
            // Never an address: the server's name only.
            if (const char* name = X509_VERIFY_PARAM_get0_host(SSL_get0_param(s), 0))
                SSL_set_tlsext_host_name(s, name);
        }
        // SSL_CB_WRITE_ALERT combines two bits, alert and write, so the whole mask is compared; a
        // plain non-zero test would also match alerts received and ordinary writes.
        if ((where & SSL_CB_WRITE_ALERT) == SSL_CB_WRITE_ALERT)
            *static_cast<long*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(s))) =
                SSL_get_verify_result(s);
    });
    return context;
}

void FreeContext(ssl_ctx_st* context) { SSL_CTX_free(context); }

bool WrongName(long verifyResult) {
    return verifyResult == X509_V_ERR_HOSTNAME_MISMATCH ||
           verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

}  // namespace totem::fleet
