#pragma once
// "HOST:PORT" of a service's listen setting, read the same way by the agent
// and head office.
#include <optional>
#include <string>
#include <string_view>

namespace totem::http {

struct ListenAddress {
    std::string host;  // an IPv4 address
    int port = 0;      // 0: any free port
};
std::optional<ListenAddress> ParseListen(std::string_view text);

}  // namespace totem::http
