#include "http/listen_address.h"

#include "border/loopback.h"
#include "border/number.h"

namespace totem::http {

std::optional<ListenAddress> ParseListen(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(0, colon));
    const auto port = border::ParseNumber(text.substr(colon + 1), 65535);
    if (!border::ParseIpv4(host) || !port) return std::nullopt;
    return ListenAddress{host, static_cast<int>(*port)};
}

}  // namespace totem::http
