/*
 * Decides whether a request comes from the service's own page by comparing its Host and Origin
 * headers as text. CheckOwnPage first has IsOwnHostHeader accept the Host, then requires an
 * Origin, when given, to be the scheme, "://" and that same Host. The order matters: matching the
 * Host means nothing until the Host is known to be ours.
 */
#include "border/own_page.h"

#include <algorithm>

#include "border/ascii.h"
#include "border/loopback.h"
#include "border/number.h"

namespace totem::border {

namespace {

// "127.0.0.1:8421", "localhost", "[::1]:8421", "siege.exemple.fr:8443": a
// name only this machine can mean, or one the service was given, so no
// outside name was made to point here.
bool IsOwnHostHeader(std::string_view host, const std::vector<std::string>& names) {
    std::string_view name = host, port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        port = host.substr(close + 1);
        if (name != "::1") return false;
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        // An unbracketed "::1" splits at its first colon into an empty name and the port "::1",
        // which the port check refuses.
        name = host.substr(0, colon);
        port = host.substr(colon);
    }
    if (!port.empty() && !(port.front() == ':' && ParseNumber(port.substr(1), 65535))) return false;
    return IsLoopbackHost(name) ||
           std::any_of(names.begin(), names.end(),
                       [&](const std::string& own) { return EqualIgnoringCase(name, own); });
}

}  // namespace

ForeignPage CheckOwnPage(std::string_view host, std::string_view origin, std::string_view scheme,
                         const std::vector<std::string>& names) {
    if (!host.empty() && !IsOwnHostHeader(host, names)) return ForeignPage::Host;
    if (origin.empty()) return ForeignPage::None;
    const bool own = origin.size() == scheme.size() + 3 + host.size() &&
                     EqualIgnoringCase(origin.substr(0, scheme.size()), scheme) &&
                     origin.substr(scheme.size(), 3) == "://" &&
                     EqualIgnoringCase(origin.substr(scheme.size() + 3), host);
    return own && !host.empty() ? ForeignPage::None : ForeignPage::Origin;
}

bool IsValidHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    while (true) {
        const auto dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) return true;
        // A final dot leaves an empty name, so the next pass refuses "a." for its empty label.
        name = name.substr(dot + 1);
    }
}

}  // namespace totem::border
