// The download through http/'s client: one deadline for the whole of it,
// redirections included, the body streamed into the part file.
#include "fetch.h"

#include <optional>
#include <utility>

#include "feed_url.h"
#include "http/client.h"

namespace totem::declaration {

namespace {

using Clock = std::chrono::steady_clock;

tl::unexpected<Error> Fail(Code code, std::string words) {
    return tl::unexpected(Error{code, std::move(words), {}});
}

std::string Megabytes(std::uint64_t bytes) {
    // Whole units, rounded down: 50 << 20 gives "50 Mo", one and a half times 1 << 20 gives "1
    // Mo". Below 1 << 20 the bytes are written out, since the shift would give 0.
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " Mo"
                               : std::to_string(bytes) + " octets";
}

// "0,5 s", "60 s".
std::string Seconds(std::chrono::milliseconds d) {
    const auto ms = d.count();
    std::string text = std::to_string(ms / 1000);
    // One decimal, cut and not rounded: 1250 ms gives "1,2 s".
    if (ms % 1000 != 0) text += "," + std::to_string(ms % 1000 / 100);
    return text + " s";
}

bool IsRedirect(unsigned status) {
    // The other 3xx answers, such as 300 or 304, are not followed and end as HttpStatus errors.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<FeedUrl> Follow(const FeedUrl& from, const std::string& location) {
    std::optional<FeedUrl> to;
    // A location starting with "//" names another host, not a path, so it is kept out of this
    // branch.
    if (!location.empty() && location[0] == '/' && (location.size() < 2 || location[1] != '/')) {
        // A path on the same server.
        to = ParseFeedUrl(FormatFeedUrl(FeedUrl{from.https, from.host, from.port, "/"}) +
                          location.substr(1));
    } else {
        // A full address goes through the same checks as the configured one. A relative one such
        // as "new.zip" has no scheme and is refused.
        to = ParseFeedUrl(location);
    }
    if (!to) {
        return Fail(Code::Redirect,
                    "le serveur du flux redirige vers une adresse refusée « " + location + " »");
    }
    // Checked at each hop, against the address that sent the redirection. Going from http to https
    // is allowed.
    if (from.https && !to->https) {
        return Fail(Code::Redirect,
                    "le serveur du flux redirige de https vers http : refusé (" + location + ")");
    }
    return *to;
}

// The client's error in the download's words.
Error Words(const http::ClientError& e, const FeedUrl& url, const std::filesystem::path& part,
            const FetchOptions& options) {
    using C = http::ClientErrorCode;
    switch (e.code) {
        case C::Resolve: return {Code::Resolve, e.words, {}};
        case C::Connect: return {Code::Connect, e.words, {}};
        case C::Tls: return {Code::Tls, e.words, {}};
        case C::Timeout:
            return {Code::Timeout,
                    "le serveur du flux n'a pas tout envoyé en " + Seconds(options.timeout) + " (" +
                        url.host + ")",
                    {}};
        // An interruption shares the Timeout code, so only the words tell it from a deadline that
        // ran out.
        case C::Stopped:
            return {Code::Timeout, "téléchargement du flux interrompu par l'arrêt", {}};
        case C::TooLarge:
            return {Code::TooLarge,
                    "le flux téléchargé dépasse " + Megabytes(options.maxBytes) + " : refusé",
                    {}};
        case C::Protocol: return {Code::Protocol, e.words, {}};
        case C::Write:
            return {Code::Write,
                    "le flux ne peut pas être écrit dans « " + part.string() + " » : " + e.system,
                    {}};
    }
    // Reached only if the code is none of the cases above; the switch has no default.
    return {Code::Protocol, e.words, {}};
}

Result<Fetched> Download(const http::Client& client, FeedUrl url, const std::filesystem::path& part,
                         const FetchOptions& options) {
    http::ClientLimits limits;
    // A fixed moment, set once before the loop, so the hops share one budget: if the first answer
    // takes 20 s of 60, the rest has 40.
    limits.deadline = Clock::now() + options.timeout;
    limits.maxBody = options.maxBytes;
    limits.bodyFile = part;
    limits.interrupted = options.interrupted;
    for (int redirects = 0;; ++redirects) {
        http::ClientRequest request;
        request.url = {url.https, url.host, url.port, url.target};
        // identity asks the server not to compress the body on the way, so that the file holds the
        // ZIP as published.
        request.headers = {{"User-Agent", "totem-agent"},
                           {"Accept", "application/zip, */*"},
                           {"Accept-Encoding", "identity"}};
        auto answer = client.Send(request, limits);
        if (!answer) return tl::unexpected(Words(answer.error(), url, part, options));
        // Only 200 is a success; a 204 or a partial 206 falls through to the HttpStatus error
        // below.
        if (answer->status == 200) {
            return Fetched{answer->bytes, FormatFeedUrl(url),
                           std::string(answer->Get("Last-Modified"))};
        }
        if (!IsRedirect(answer->status)) {
            return Fail(Code::HttpStatus, "le serveur du flux a répondu " +
                                              std::to_string(answer->status) + " " +
                                              answer->reason + " (" + FormatFeedUrl(url) + ")");
        }
        // Tested before following: with a maximum of 3, up to four requests go out and a fourth
        // redirection is refused.
        if (redirects == options.maxRedirects) {
            return Fail(Code::Redirect, "le serveur du flux redirige plus de " +
                                            std::to_string(options.maxRedirects) + " fois");
        }
        auto next = Follow(url, std::string(answer->Get("Location")));
        if (!next) return tl::unexpected(next.error());
        // The next hop's relative location and https check are taken from this address, and so is
        // the one reported in Fetched.
        url = *next;
    }
}

}  // namespace

Result<Fetched> FetchFeed(const std::string& url, const std::filesystem::path& dest,
                          const FetchOptions& options) {
    // Parsed before anything else, so a refused address opens no connection and leaves the disk
    // untouched.
    const auto parsed = ParseFeedUrl(url);
    if (!parsed) return Fail(Code::BadUrl, "adresse du flux refusée « " + url + " »");
    std::filesystem::path part = dest;
    // Appends to the name, so "feed.zip" becomes "feed.zip.part" in the same directory. The rename
    // below then stays within one file system and needs no copy.
    part += ".part";

    // The authorities are read only for https.
    auto client = http::Client::Create("serveur du flux", parsed->https ? options.caFile : "");
    if (!client) return Fail(Code::Tls, client.error().words);
    auto result = Download(*client, *parsed, part, options);
    std::error_code ec;
    if (result) {
        // The overload with an error code does not throw, so a failed rename comes back as a Write
        // error like the others.
        std::filesystem::rename(part, dest, ec);
        if (ec) {
            result = Fail(Code::Write, "le flux ne peut pas remplacer « " + dest.string() +
                                           " » : " + ec.message());
        }
    }
    // Covers a failed download and a failed rename alike. The error code is ignored: there may be
    // no part file to remove, and the first error is the one to report.
    if (!result) std::filesystem::remove(part, ec);
    return result;
}

}  // namespace totem::declaration
