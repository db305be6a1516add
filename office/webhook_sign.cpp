/*
 * Builds and checks what the webhook sends, without any network access or shared state. AlertsBody
 * makes the JSON text, SignatureHeader signs that text together with a time, and VerifySignature
 * redoes the same HMAC on the receiving side. The body has to be sent byte for byte as it was
 * signed, since the HMAC covers its text and not its meaning. ParseHttpUrl, WebhookRetryDelay and
 * WorthRetrying settle where a message goes and whether and when it is tried again.
 */
#include "office/webhook_sign.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "border/number.h"
#include "platform/url.h"

namespace totem::office {

// Uses the init, update, final form because it takes a key of whatever length, where libsodium's
// one-call form wants exactly 32 bytes. The state is wiped afterwards as it derives from the
// secret.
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
    // The time is signed along with the body, so changing "t" in the header breaks the signature.
    return "t=" + t + ",v1=" + HmacSha256Hex(secret, t + "." + std::string(body));
}

bool VerifySignature(std::string_view secret, std::string_view header, std::string_view body,
                     std::int64_t nowSeconds, std::chrono::seconds tolerance) {
    if (header.substr(0, 2) != "t=") return false;
    const auto comma = header.find(",v1=");
    if (comma == std::string_view::npos) return false;
    const std::string_view t = header.substr(2, comma - 2);
    const std::string_view mac = header.substr(comma + 4);
    // The bound of eighteen nines fits in a signed 64-bit integer, so the cast below keeps the
    // value.
    const auto number = border::ParseNumber(t, 999'999'999'999'999'999);
    // The length has to be 64 hex digits before the comparison, as sodium_memcmp reads
    // expected.size() bytes from both sides.
    if (!number || mac.size() != 2 * crypto_auth_hmacsha256_BYTES) return false;
    const auto seconds = static_cast<std::int64_t>(*number);
    const std::int64_t age = nowSeconds - seconds;
    // Tested both ways, so a time too far ahead fails like one too old. With a tolerance of 300 s,
    // a header 300 s old passes, and one 301 s in the future, age -301, does not.
    if (age > tolerance.count() || -age > tolerance.count()) return false;
    // Takes the text of "t" as received, not the number written out again, so that the bytes match
    // those signed.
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
    // With `replace`, bytes that are not valid UTF-8 become U+FFFD; by default dump would throw
    // and the whole message would be lost for one bad name.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<HttpUrl> ParseHttpUrl(std::string_view url) {
    const auto u = platform::ReadUrl(url, "du webhook", {"http", "https"});
    if (!u) return tl::unexpected(From(Code::Refused, u.error()));
    // A blank or a line break in the path would break the request line or let the path add header
    // lines.
    if (u->path.find_first_of(" \r\n") != std::string::npos)
        return Fail(Code::Refused, "chemin du webhook invalide");
    const bool tls = u->scheme == "https";
    return HttpUrl{tls, u->host, u->port.value_or(tls ? 443 : 80), u->path.empty() ? "/" : u->path};
}

std::chrono::seconds WebhookRetryDelay(unsigned failedAttempts) {
    if (failedAttempts == 0) return std::chrono::seconds(0);
    const unsigned shift = failedAttempts - 1;
    // Doubles from 1 s: the 4th failure gives 1 << 3 = 8 s, the 9th 256 s, and from the 10th on it
    // is 300 s. Testing the shift first also keeps a large count from shifting past the width of
    // an int.
    return std::chrono::seconds(shift >= 9 ? 300 : std::min(300, 1 << shift));
}

bool WorthRetrying(int status) {
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

}  // namespace totem::office
