#pragma once
// How a listening socket is set up, which differs between systems.
#include "http/asio.h"

namespace totem::http {

using Acceptor =
    boost::asio::ip::tcp::acceptor::rebind_executor<boost::asio::io_context::executor_type>::other;

// Before bind(): a restarted server must get its port back at once, but no
// second server may share it.
void PrepareListener(Acceptor& acceptor, boost::system::error_code& ec);

}  // namespace totem::http
