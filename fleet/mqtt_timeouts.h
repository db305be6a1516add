#pragma once
// The MQTT client's waits, whichever thread drives it.
#include <chrono>

namespace totem::fleet {

inline constexpr unsigned kLongestAttempt = 16;
// A connection not accepted by then is given up and tried again: a broker
// that takes the TCP connection and never answers, and libmosquitto's TLS
// connection to a closed port, which it never reports as failed.
inline constexpr auto kConnectTimeout = std::chrono::seconds(15);
// An address that has not taken the TCP connection by then gives way to the
// next one of the name (the last one gets the whole kConnectTimeout): a
// dropped SYN must not hide a broker listening at the other address.
inline constexpr auto kAddressTimeout = std::chrono::seconds(4);

}  // namespace totem::fleet
