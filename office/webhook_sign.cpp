#include "office/webhook_sign.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

namespace totem::office {

std::string HmacSha256Hex(std::string_view secret, std::string_view message) {
    crypto_auth_hmacsha256_state state;
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                                secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    crypto_auth_hmacsha256_final(&state, mac);
    char hex[2 * sizeof mac + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    sodium_memzero(&state, sizeof state);
    return hex;
}

namespace {

nlohmann::json TextOrNull(const std::string& s) {
    return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s);
}

}  // namespace

std::string SignatureHeader(std::string_view secret, std::int64_t unixSeconds,
                            std::string_view body) {
    const std::string t = std::to_string(unixSeconds);
    return "t=" + t + ",v1=" + HmacSha256Hex(secret, t + "." + std::string(body));
}

bool VerifySignature(std::string_view secret, std::string_view header, std::string_view body,
                     std::int64_t nowSeconds, std::chrono::seconds tolerance) {
    if (header.substr(0, 2) != "t=") return false;
    const auto comma = header.find(",v1=");
    if (comma == std::string_view::npos) return false;
    const std::string_view t = header.substr(2, comma - 2);
    const std::string_view mac = header.substr(comma + 4);
    if (t.empty() || t.size() > 18 || mac.size() != 2 * crypto_auth_hmacsha256_BYTES) return false;
    std::int64_t seconds = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        seconds = seconds * 10 + (c - '0');
    }
    const std::int64_t age = nowSeconds - seconds;
    if (age > tolerance.count() || -age > tolerance.count()) return false;
    const std::string expected = HmacSha256Hex(secret, std::string(t) + "." + std::string(body));
    return sodium_memcmp(expected.data(), mac.data(), expected.size()) == 0;
}

std::string AlertsBody(const AlertChanges& changes, Instant sentAt) {
    using nlohmann::json;
    json alerts = json::array();
    auto add = [&](const Alert& a, const char* status) {
        alerts.push_back({{"status", status},
                          {"alertname", AlertName(a.kind)},
                          {"station", a.station},
                          {"display", TextOrNull(a.display)},
                          {"group", TextOrNull(a.group)},
                          {"since", a.since ? json(FormatUtc(*a.since)) : json(nullptr)},
                          {"summary", a.summary}});
    };
    for (const auto& a : changes.fired) add(a, "firing");
    for (const auto& a : changes.resolved) add(a, "resolved");
    const json body = {{"sent_at", FormatUtc(sentAt)}, {"alerts", alerts}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string HttpUrl::Origin() const {
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port);
}

std::optional<HttpUrl> ParseHttpUrl(std::string_view url, std::string& error) {
    HttpUrl u;
    std::string_view rest;
    if (url.substr(0, 7) == "http://") {
        rest = url.substr(7);
        u.port = 80;
    } else if (url.substr(0, 8) == "https://") {
        rest = url.substr(8);
        u.port = 443;
        u.tls = true;
    } else {
        error = "l'adresse du webhook doit commencer par http:// ou https://";
        return std::nullopt;
    }
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (authority.find('@') != std::string_view::npos) {
        error = "l'adresse du webhook ne doit pas contenir d'utilisateur ni de mot de passe";
        return std::nullopt;
    }
    std::optional<std::string_view> portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        const std::string_view after =
            close == std::string_view::npos ? "" : authority.substr(close + 1);
        if (close == std::string_view::npos || (!after.empty() && after.front() != ':')) {
            error = "adresse IPv6 du webhook mal écrite (entre [ et ])";
            return std::nullopt;
        }
        u.host = std::string(authority.substr(1, close - 1));
        if (!after.empty()) portText = after.substr(1);
    } else {
        const auto colon = authority.find(':');
        u.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (u.host.empty() || u.host.find_first_of(" ?#") != std::string::npos) {
        error = "nom d'hôte du webhook manquant ou invalide";
        return std::nullopt;
    }
    if (portText) {
        int port = portText->empty() ? -1 : 0;
        for (char c : *portText) {
            if (c < '0' || c > '9' || port > 65535) {
                port = -1;
                break;
            }
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) {
            error = "port du webhook invalide (1 à 65535)";
            return std::nullopt;
        }
        u.port = port;
    }
    if (u.path.find_first_of(" \r\n") != std::string::npos) {
        error = "chemin du webhook invalide";
        return std::nullopt;
    }
    return u;
}

std::chrono::seconds WebhookRetryDelay(unsigned failedAttempts) {
    if (failedAttempts == 0) return std::chrono::seconds(0);
    const unsigned shift = failedAttempts - 1;
    return std::chrono::seconds(shift >= 9 ? 300 : std::min(300, 1 << shift));
}

bool WorthRetrying(int status) {
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

}  // namespace totem::office
