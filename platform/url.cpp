/*
 * Cuts an address into scheme, host, port and path, and words its faults in French. SplitUrl
 * checks the form alone; ReadUrl adds the caller's schemes and turns either refusal into a BadUrl
 * error through UrlFaultWords.
 */
#include "platform/url.h"

#include "border/number.h"

namespace totem::platform {

tl::expected<Url, UrlFault> SplitUrl(std::string_view url) {
    Url u;
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return tl::unexpected(UrlFault::NoScheme);
    u.scheme = std::string(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 3);
    const auto slash = rest.find('/');
    // Without a slash, substr(0, npos) takes all the rest and the path stays empty.
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) u.path = std::string(rest.substr(slash));
    // Before the host is split, or the ':' of a user and password would pass for the port's. The
    // path is already cut off, so an '@' there is accepted.
    if (authority.find('@') != std::string_view::npos) return tl::unexpected(UrlFault::UserInfo);
    std::optional<std::string_view> portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return tl::unexpected(UrlFault::Ipv6);
        // "[::1]:8883" leaves ":8883" here, so the host is "::1" and the port text "8883".
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return tl::unexpected(UrlFault::Ipv6);
        u.host = std::string(authority.substr(1, close - 1));
        if (!after.empty()) portText = after.substr(1);
    } else {
        // The first ':' ends the host: "::1" without brackets gives an empty host, refused below.
        const auto portColon = authority.find(':');
        u.host = std::string(authority.substr(0, portColon));
        if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
    }
    if (u.host.empty() || u.host.find_first_of(" ?#") != std::string::npos)
        return tl::unexpected(UrlFault::Host);
    if (portText) {
        const auto port = border::ParseNumber(*portText, 65535);
        if (!port || *port == 0) return tl::unexpected(UrlFault::Port);
        u.port = static_cast<int>(*port);
    }
    return u;
}

std::string UrlFaultWords(UrlFault fault, std::string_view whose,
                          std::initializer_list<std::string_view> schemes) {
    const std::string of(whose);
    switch (fault) {
        case UrlFault::NoScheme: break;
        case UrlFault::UserInfo:
            return "l'adresse " + of + " ne doit pas contenir d'utilisateur ni de mot de passe";
        case UrlFault::Ipv6: return "adresse IPv6 " + of + " mal écrite (entre [ et ])";
        case UrlFault::Host: return "nom d'hôte " + of + " manquant ou invalide";
        case UrlFault::Port: return "port " + of + " invalide (1 à 65535)";
    }
    std::string starts;
    for (const std::string_view s : schemes)
        starts += (starts.empty() ? "" : " ou ") + std::string(s) + "://";
    return "l'adresse " + of + " doit commencer par " + starts;
}

Result<Url> ReadUrl(std::string_view url, std::string_view whose,
                    std::initializer_list<std::string_view> schemes) {
    auto u = SplitUrl(url);
    const auto refuse = [&](UrlFault fault) {
        return tl::unexpected(Error<Code>{Code::BadUrl, UrlFaultWords(fault, whose, schemes), {}});
    };
    if (!u) return refuse(u.error());
    for (const std::string_view s : schemes) {
        // Compared as written: "MQTT" does not match "mqtt".
        if (u->scheme == s) return std::move(*u);
    }
    // An unlisted scheme gets the same sentence as a missing one, since that sentence names those
    // accepted.
    return refuse(UrlFault::NoScheme);
}

}  // namespace totem::platform
