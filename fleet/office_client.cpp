/*
 * Reads the office settings, then speaks to the office over HTTP with form posts and JSON answers.
 * ReadFleetSettings gives the settings that Connect turns into a logged-in client, and Propose,
 * Pending and Decide work on that client. Their requests go through Get or Post into Send, which
 * adds the address and cookie and keeps whatever cookie and CSRF token come back, so each exchange
 * may change what the next one sends. Replies become a ProposalAnswer through AnswerOf or an Error
 * through Refused.
 */
#include "fleet/office_client.h"

#include <toml++/toml.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/url.h"
#include "border/loopback.h"
#include "border/toml_settings.h"
#include "http/form.h"
#include "link/price_block.h"
#include "platform/secret_file.h"

namespace totem::fleet {

using nlohmann::json;

namespace {

// A missing key and a value that is not text both give an empty string, so callers need no test of
// their own. `contains` is also false when `j` is not an object, which keeps the indexing from
// being reached.
std::string Field(const json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Absent members keep neutral values: zero, false or empty text. Without an `impact` object,
// signsChanging and jumps stay at 0.
ProposalAnswer AnswerOf(const json& j) {
    ProposalAnswer a;
    a.id = j.value("id", std::int64_t{0});
    a.state = Field(j, "state");
    a.stateWords = Field(j, "state_words");
    a.author = Field(j, "author");
    a.version = Field(j, "version");
    a.stations = j.value("station_count", std::size_t{0});
    a.needsApproval = j.value("needs_approval", false);
    if (j.contains("impact") && j["impact"].is_object()) {
        a.signsChanging = j["impact"].value("signs_changing", std::size_t{0});
        a.jumps = j["impact"].value("jump_count", std::size_t{0});
    }
    if (j.contains("prices") && j["prices"].is_object()) {
        // The order of the words follows kProducts, not the JSON, and a product without a price is
        // left out. The separator is added only once something has been written, so there is none
        // at the start.
        for (const auto& p : kProducts) {
            if (j["prices"].contains(p.key))
                a.pricesWords += (a.pricesWords.empty() ? "" : " · ") + std::string(p.label) + " " +
                                 j["prices"][p.key].get<std::string>();
        }
    }
    return a;
}

}  // namespace

// "le siège a refusé : <its message> (HTTP 403)"; with no answer, why.
Error OfficeClient::Refused(const Reply& r) {
    // Status 0 comes from Send when no HTTP answer arrived; the body then holds the client's own
    // words and `failure` the code to report.
    if (r.status == 0)
        return {r.failure, r.body.empty() ? std::string("le siège ne répond pas") : r.body, {}};
    // Parsing with exceptions off: a body that is not JSON, such as a proxy's HTML page, gives a
    // discarded value that is not an object. The message is then empty and the sentence falls back
    // to the number, as in "réponse 502 (HTTP 502)".
    const json j = json::parse(r.body, nullptr, false);
    const std::string message = j.is_object() ? Field(j, "message") : std::string();
    return {Code::Refused,
            "le siège a refusé : " +
                (message.empty() ? "réponse " + std::to_string(r.status) : message) + " (HTTP " +
                std::to_string(r.status) + ")",
            {}};
}

Result<std::optional<OfficeSettings>> ReadFleetSettings(const std::string& given,
                                                        const char* xdgConfigHome,
                                                        const char* home) {
    std::string path = given;
    if (path.empty()) {
        // Only absolute paths count: an empty or relative XDG_CONFIG_HOME is passed over for HOME,
        // and with neither usable there is no default file to look for.
        std::string dir = xdgConfigHome != nullptr && xdgConfigHome[0] == '/'
                              ? std::string(xdgConfigHome)
                          : home != nullptr && home[0] == '/' ? std::string(home) + "/.config"
                                                              : std::string();
        if (dir.empty()) return std::nullopt;
        path = dir + "/totem/fleet.toml";
        std::error_code ec;
        // Only the default path may be missing without complaint. A path the user gave skips this
        // test, so an absent file reaches the parser and is refused as Invalid.
        if (!std::filesystem::exists(path, ec)) return std::nullopt;
    }
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        return Seam(Code::Invalid,
                    border::TomlRefusal(path, e.source(), std::string(e.description())).value());
    }
    if (auto r = border::KnownKeys(root, {"office"}, path, ""); !r)
        return Seam(Code::Invalid, r.error());
    const toml::node* node = root.get("office");
    // A file without [office] is valid and means that no office is used; a present but incomplete
    // table is refused further down.
    if (node == nullptr) return std::nullopt;
    const toml::table* t = node->as_table();
    if (t == nullptr)
        return Seam(Code::Invalid, border::TomlRefusal(path, node->source(),
                                                       "« office » doit être une table [office]")
                                       .value());
    OfficeSettings s;
    if (auto r = border::KnownKeys(*t, {"url", "user", "password_file", "ca_file"}, path,
                                   " dans [office]");
        !r)
        return Seam(Code::Invalid, r.error());
    if (auto r = border::ReadTexts(*t,
                                   {{"url", &s.url},
                                    {"user", &s.user},
                                    {"password_file", &s.passwordFile},
                                    {"ca_file", &s.caFile}},
                                   path);
        !r)
        return Seam(Code::Invalid, r.error());
    if (s.url.empty() || s.user.empty() || s.passwordFile.empty())
        return Fail(Code::Invalid, path + ": [office] demande url, user et password_file");
    // `rfind` with position 0 is a prefix test: it can match only at the start of the text.
    const bool tls = s.url.rfind("https://", 0) == 0;
    if (!tls && s.url.rfind("http://", 0) != 0)
        return Fail(Code::Invalid, path + ": « url » commence par https:// (ou http:// en local)");
    if (!tls) {
        std::string host = s.url.substr(7);
        host = host.substr(0, host.find_first_of(":/"));
        if (!border::IsLoopbackHost(host))
            return Fail(Code::Invalid, path + ": refus d'envoyer le mot de passe en clair à " +
                                           host +
                                           " : https:// pour un siège sur une autre machine");
    }
    return s;
}

OfficeClient::~OfficeClient() = default;

// Address, cookie and User-Agent are set here, so callers fill in only the target, method and
// body.
OfficeClient::Reply OfficeClient::Send(http::ClientRequest request) {
    request.url.https = office_.https;
    request.url.host = office_.host;
    request.url.port = office_.port;
    request.headers.push_back({"User-Agent", "totem-fleet"});
    if (!cookie_.empty()) request.headers.push_back({"Cookie", cookie_});
    http::ClientLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.answer = std::chrono::seconds(60);
    const auto r = client_.Send(request, limits);
    // Any client failure other than TLS is reported as Unreachable, with status 0 to mark that no
    // answer came.
    if (!r)
        return {0, r.error().words,
                r.error().code == http::ClientErrorCode::Tls ? Code::Tls : Code::Unreachable};
    // Only the name=value pair goes back to the server: "sid=abc; Path=/; HttpOnly" is kept as
    // "sid=abc". With no semicolon `find` gives npos and the whole text is kept. A new cookie
    // replaces the previous one.
    if (const auto c = r->Get("Set-Cookie"); !c.empty())
        cookie_ = std::string(c.substr(0, c.find(';')));
    const json j = json::parse(r->body, nullptr, false);
    // The token is taken from whichever reply carries one, whatever its status; a reply without
    // the member leaves the current token in place.
    if (j.is_object() && j.contains("csrf")) csrf_ = Field(j, "csrf");
    return {static_cast<int>(r->status), r->body, Code::Unreachable};
}

OfficeClient::Reply OfficeClient::Get(const std::string& path) {
    http::ClientRequest request;
    request.url.target = path;
    return Send(std::move(request));
}

// `fields` is taken by value because the token is appended to it. The token is the one held at
// this moment, so a reply that carries it must have come before.
OfficeClient::Reply OfficeClient::Post(const std::string& path,
                                       std::vector<std::pair<std::string, std::string>> fields) {
    fields.emplace_back("csrf", csrf_);
    http::ClientRequest request;
    request.method = "POST";
    request.url.target = path;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    request.body = http::FormEncode(fields);
    return Send(std::move(request));
}

// A client is handed out only after the login has answered 200; on any earlier failure it is
// destroyed with the unique_ptr. Local problems are found before the first request.
Result<std::unique_ptr<OfficeClient>> OfficeClient::Connect(const OfficeSettings& s) {
    auto password = platform::ReadSecretLine(s.passwordFile);
    if (!password) return Seam(Code::Invalid, password.error());
    const auto url = platform::ReadUrl(s.url, "du siège", {"http", "https"});
    if (!url) return Seam(Code::Invalid, url.error());
    const bool https = url->scheme == "https";
    auto client = http::Client::Create("siège", https ? s.caFile : "");
    if (!client) return Fail(Code::Invalid, client.error().words);
    // The constructor is private, which std::make_unique cannot reach, hence the plain `new`.
    std::unique_ptr<OfficeClient> c(new OfficeClient(
        std::move(*client),
        {https, url->host, std::to_string(url->port.value_or(https ? 443 : 80)), "/"}));
    // The login's failures name the office.
    const auto refused = [&](const Reply& r) {
        Error e = Refused(r);
        e.words = s.url + " : " + e.words;
        return tl::unexpected(std::move(e));
    };
    // This GET has to precede the login: it lets Send pick up the cookie and CSRF token that the
    // login post then carries.
    const auto session = c->Get("/api/v1/session");
    if (session.status != 200) return refused(session);
    const auto login = c->Post("/api/v1/login", {{"user", s.user}, {"password", *password}});
    std::fill(password->begin(), password->end(), '\0');
    if (login.status != 200) return refused(login);
    return c;
}

Result<ProposalAnswer> OfficeClient::Propose(const std::string& targets, const std::string& display,
                                             const wire::DesiredSet& set) {
    std::vector<std::pair<std::string, std::string>> fields{{"targets", targets},
                                                            {"display", display}};
    // `k` indexes both set.prices and kProducts, so the two must keep the same order. A product
    // with no value in the set is not sent at all, which differs from an empty value, refused
    // below.
    for (std::size_t k = 0; k < kProducts.size(); ++k) {
        if (!set.prices[k]) continue;
        // The form reads an empty box as « inchangé »: it has no way to blank.
        if (set.prices[k]->empty())
            return Fail(Code::Invalid, std::string("le siège ne sait pas effacer un prix (« ") +
                                           kProducts[k].label + " » vide)");
        fields.emplace_back(kProducts[k].key, *set.prices[k]);
    }
    if (set.at) fields.emplace_back("at", platform::FormatUtc(*set.at));
    if (set.force) fields.emplace_back("force", "1");
    const auto r = Post("/api/v1/proposals", fields);
    // A created proposal answers 201, unlike the other calls here, which expect 200; any other
    // status becomes an Error.
    if (r.status != 201) return tl::unexpected(Refused(r));
    return AnswerOf(json::parse(r.body, nullptr, false));
}

Result<std::vector<ProposalAnswer>> OfficeClient::Pending() {
    const auto r = Get("/api/v1/proposals?etat=pending");
    if (r.status != 200) return tl::unexpected(Refused(r));
    std::vector<ProposalAnswer> out;
    const json j = json::parse(r.body, nullptr, false);
    // A 200 reply without a `proposals` member gives an empty list, not an error.
    if (j.is_object() && j.contains("proposals"))
        for (const auto& p : j["proposals"]) out.push_back(AnswerOf(p));
    return out;
}

// `verb` goes into the path as it is, so it must be one the office knows; proposal 12 with approve
// posts to /api/v1/proposals/12/approve. An empty reason is left out of the form.
Result<ProposalAnswer> OfficeClient::Decide(std::int64_t id, const std::string& verb,
                                            const std::string& reason) {
    std::vector<std::pair<std::string, std::string>> fields;
    if (!reason.empty()) fields.emplace_back("reason", reason);
    const auto r = Post("/api/v1/proposals/" + std::to_string(id) + "/" + verb, fields);
    if (r.status != 200) return tl::unexpected(Refused(r));
    return AnswerOf(json::parse(r.body, nullptr, false));
}

}  // namespace totem::fleet
