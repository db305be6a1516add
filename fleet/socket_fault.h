#pragma once
// What a socket's or a name lookup's error code means, on each platform's
// own codes (errno and getaddrinfo's on Linux, Winsock's on Windows), for
// the reasons we give in French. One file per platform behind it.
#include <string>

namespace totem::fleet {

enum class SocketFault { Refused, TimedOut, Unreachable, Reset, Other };
SocketFault SocketFaultOf(int err);

enum class LookupFault { NoName, Again, Other };
LookupFault LookupFaultOf(int err);
// The system's own words for a lookup's code.
std::string LookupWords(int err);

}  // namespace totem::fleet
