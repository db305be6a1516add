#pragma once
// The addresses a broker's name resolves to, in the order the system gives
// them, and the state of a connection being made to one of them. libmosquitto
// dials only the first address of a name when the connection is still
// pending, so the client tries them one by one itself. One file per platform
// behind it.
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace totem::fleet {

// Numeric addresses for a TCP connection to `host`; the lookup's own code
// (getaddrinfo's, or Winsock's) when there is none.
tl::expected<std::vector<std::string>, int> ResolveAddresses(const std::string& host);

enum class TcpState { Pending, Connected, Failed };
// Looks at a socket whose connect() is under way, without waiting; the
// socket's error on `err` when it failed.
TcpState TcpStateOf(int sock, int& err);
// The platform's "timed out" code, for an address that never answered.
int TimedOutError();

}  // namespace totem::fleet
