#include "http/listen_options.h"

namespace totem::http {

// SO_REUSEADDR lets a restarted agent bind while its old connections sit in
// TIME_WAIT; without SO_REUSEPORT no second process can take the port.
void PrepareListener(Acceptor& acceptor, boost::system::error_code& ec) {
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

}  // namespace totem::http
