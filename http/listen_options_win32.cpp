#include <winsock2.h>

#include "http/listen_options.h"

namespace totem::http {

// Windows binds over TIME_WAIT by itself, and its SO_REUSEADDR would let
// another program take the port from us: ask for the port alone instead.
void PrepareListener(Acceptor& acceptor, boost::system::error_code& ec) {
    using Exclusive = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(Exclusive(true), ec);
}

}  // namespace totem::http
