#pragma once
// What fails in the HTTP room, one code per seam so each caller's switch
// names every case: a client's exchange, the server's listen, a service's
// start (its code gives the exit), and what the room refuses to take (a
// form, the server's certificate).
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::http {

enum class ClientErrorCode {
    Resolve,   // the name does not resolve
    Connect,   // no address of the name takes the connection
    Tls,       // the authorities cannot be read, the handshake or the certificate fails
    Timeout,   // a deadline passed
    Stopped,   // `interrupted` said so
    TooLarge,  // an answer longer than allowed
    Protocol,  // not an HTTP answer, or the connection broke
    Write,     // the body's file cannot be written
};
// Its words already end with what the system said (" : Connection
// refused"); `system` is for a caller that says it in its own words.
using ClientError = platform::Error<ClientErrorCode>;

// Why the server could not listen.
enum class ListenCode { BadAddress, AddressInUse, AccessDenied, NotAvailable, Other };
using ListenError = platform::Error<ListenCode>;

// Why a service's runtime does not start, as both services' mains tell it.
enum class RuntimeCode {
    Refused,      // the settings or a file they name: exit 2
    Unavailable,  // what the service keeps (journal, store), the address: exit 1
};
using RuntimeError = platform::Error<RuntimeCode>;

enum class Code {
    Form,         // a field the form does not have, twice, or text that is refused
    Certificate,  // the certificate or its key cannot be read, or do not go together
};
using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

}  // namespace totem::http
