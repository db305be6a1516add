#include "agent/web/browser_guard.h"

#include <algorithm>
#include <cctype>

namespace totem::web {

namespace {

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsPort(std::string_view s) {
    return !s.empty() && s.size() <= 5 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsLoopbackIpv4(std::string_view s) {
    int parts = 0;
    while (true) {
        const auto dot = s.find('.');
        const std::string_view part = s.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// "127.0.0.1:8421", "localhost", "[::1]:8421": a name that only this
// machine can mean, so no outside name was made to point here.
bool IsLoopbackHost(std::string_view host) {
    std::string_view name = host;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && IsPort(rest.substr(1)))) return false;
        return name == "::1";
    }
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        if (!IsPort(host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    return SameText(name, "localhost") || IsLoopbackIpv4(name);
}

}  // namespace

std::string ForeignPageRefusal(std::string_view host, std::string_view origin) {
    if (!host.empty() && !IsLoopbackHost(host)) {
        return "adresse « " + std::string(host) +
               " » refusée : sans jeton, l'agent ne répond qu'à son adresse locale";
    }
    if (!origin.empty() && !(origin.starts_with("http://") && SameText(origin.substr(7), host))) {
        return "requête envoyée par une autre page (" + std::string(origin) + ") refusée";
    }
    return "";
}

}  // namespace totem::web
