#pragma once
// The TLS context the MQTT client hands libmosquitto. The client dials the
// numeric addresses of the broker's name one by one, and libmosquitto would
// check the certificate against the address dialled: on this context OpenSSL
// checks the chain and the name the user gave instead, and the server is
// named in the handshake. libmosquitto fills it with the CA and client files.
#include <string>

struct ssl_ctx_st;

namespace totem::fleet {

// Null when OpenSSL cannot make one. `verifyResult` gets OpenSSL's verdict
// on the certificate when the handshake fails; it must outlive the context.
ssl_ctx_st* NameCheckingContext(const std::string& host, long* verifyResult);
void FreeContext(ssl_ctx_st* context);
// The verdict says the certificate is for another name (or address).
bool WrongName(long verifyResult);

}  // namespace totem::fleet
