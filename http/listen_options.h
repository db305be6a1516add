#pragma once
// How a listening socket is set up, which differs between systems.
// Boost 1.74's Asio uses std::exchange without <utility> in C++20: first.
#include <boost/asio/ip/tcp.hpp>
#include <utility>

namespace totem::http {

// Before bind(): a restarted server must get its port back at once, but no
// second server may share it.
void PrepareListener(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

}  // namespace totem::http
