/*
 * Decides from the Host and Origin headers whether a request comes from the agent's own page or a
 * local program. Host is checked first, so Origin is then compared with a name already known to be
 * local or absent.
 */
#include "agent/web/browser_guard.h"

#include "border/ascii.h"
#include "border/loopback.h"
#include "border/number.h"

namespace totem::web {

namespace {

// "127.0.0.1:8421", "localhost", "[::1]:8421": a name that only this
// machine can mean, so no outside name was made to point here.
bool IsLoopbackHostHeader(std::string_view host) {
    std::string_view name = host, port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        // Keeps the colon, so that "[::1]8421" is refused below for lacking it. The number need
        // not be the agent's own port.
        port = host.substr(close + 1);
        if (name != "::1") return false;
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon);
    }
    if (!port.empty() && !(port.front() == ':' && border::ParseNumber(port.substr(1), 65535)))
        return false;
    return border::IsLoopbackHost(name);
}

}  // namespace

tl::expected<void, std::string> CheckOwnPage(std::string_view host, std::string_view origin) {
    if (!host.empty() && !IsLoopbackHostHeader(host)) {
        return tl::unexpected("adresse « " + std::string(host) +
                              " » refusée : sans jeton, l'agent ne répond qu'à son adresse locale");
    }
    if (!origin.empty() &&
        !(origin.starts_with("http://") && border::EqualIgnoringCase(origin.substr(7), host))) {
        return tl::unexpected("requête envoyée par une autre page (" + std::string(origin) +
                              ") refusée");
    }
    return {};
}

}  // namespace totem::web
