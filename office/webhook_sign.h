#pragma once
// The webhook's message: its JSON body, its signature, its address and its
// retry plan. Pure; webhook.h sends it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "office/alerts.h"
#include "office/error.h"

namespace totem::office {

// "t=1766549700,v1=<hex>": the HMAC-SHA256, keyed with the shared secret, of
// "<t>.<body>". The time in it lets a receiver refuse an old message
// played again.
inline constexpr const char* kSignatureHeader = "X-Totem-Signature";
// The same for every attempt of one message: a receiver that got it twice
// keeps one.
inline constexpr const char* kDeliveryHeader = "X-Totem-Delivery";

std::string SignatureHeader(std::string_view secret, std::int64_t unixSeconds,
                            std::string_view body);
// The HMAC-SHA256 of `message` under `key`, in lower-case hex.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// What a receiver checks: the header's form, its time within `tolerance` of
// `nowSeconds`, and the HMAC (compared in constant time).
bool VerifySignature(std::string_view secret, std::string_view header, std::string_view body,
                     std::int64_t nowSeconds, std::chrono::seconds tolerance);

// {"sent_at":…,"alerts":[{"status":"firing"|"resolved","alertname":…,
//  "station":…,"display":…|null,"group":…|null,"since":…|null,"summary":…}]}
std::string AlertsBody(const AlertChanges& changes, Instant sentAt);

struct HttpUrl {
    bool tls = false;
    std::string host;
    int port = 0;
    std::string path;  // "/" at least
};
// http:// or https://, a host, an optional port and path; no user or
// password in it (they would be logged with it). The reason in French.
Result<HttpUrl> ParseHttpUrl(std::string_view url);

// A message is tried again after 1 s, 2 s, 4 s... at most 5 min apart, up
// to kWebhookAttempts times in all (about 20 minutes), then dropped.
inline constexpr unsigned kWebhookAttempts = 12;
std::chrono::seconds WebhookRetryDelay(unsigned failedAttempts);
// No answer (status 0), a time-out, a full receiver or a server error is
// worth another try; any other refusal would only be refused again.
bool WorthRetrying(int status);

struct WebhookCounts {
    std::uint64_t delivered = 0;
    std::uint64_t failed = 0;   // refused, or still failing after every attempt
    std::uint64_t dropped = 0;  // put aside unsent because the queue was full
    std::uint64_t attempts = 0;
    std::size_t queued = 0;
};

}  // namespace totem::office
