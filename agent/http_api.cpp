#include "http_api.h"

#include <httplib.h>

#include <functional>
#include <map>
#include <thread>

#include "agent/web/browser_guard.h"
#include "api_json.h"
#include "journal_csv.h"
#include "metrics.h"
#include "station.h"
#include "utc_time.h"

namespace totem::agent {

using nlohmann::json;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

void Send(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Replace, never throw: a path may carry bytes that are not UTF-8.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

void SendError(httplib::Response& res, int status, std::string code, std::string message,
               std::optional<std::size_t> product = {}) {
    Send(res, status, ErrorJson({status, std::move(code), std::move(message)}, product));
}

int StatusOf(const StationRefusal& r) {
    switch (r.kind) {
        case StationRefusal::UnknownDisplay:
        case StationRefusal::UnknownSet: return 404;
        case StationRefusal::BadFormat:
        case StationRefusal::Unsendable: return 422;
        case StationRefusal::AlreadySent: return 409;
        case StationRefusal::JournalUnavailable: return 503;
    }
    return 500;
}

void SendRefusal(httplib::Response& res, const StationRefusal& r) {
    SendError(res, StatusOf(r), r.code, r.message, r.product);
}

std::optional<std::int64_t> SetId(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" stays "+": no value here holds a blank, and a time's offset
// ("…T06:00:00+01:00") is often typed into a URL as it is.
std::string DecodeQueryPart(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

using Query = std::map<std::string, std::string>;

// The parameters of the URL alone: httplib also reads a form body into
// req.params, and a body is never a parameter here. Parameters other than
// `known` are refused, as unknown JSON keys are.
std::optional<Query> ReadQuery(const httplib::Request& req, httplib::Response& res,
                               std::initializer_list<std::string_view> known) {
    Query q;
    const auto mark = req.target.find('?');
    if (mark == std::string::npos) return q;
    std::string_view rest = std::string_view(req.target).substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        const std::string key = DecodeQueryPart(item.substr(0, eq));
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            SendError(res, 400, "unknown_key", "paramètre inconnu « " + key + " »");
            return std::nullopt;
        }
        q[key] =
            eq == std::string_view::npos ? std::string() : DecodeQueryPart(item.substr(eq + 1));
    }
    return q;
}

bool OnlyParams(const httplib::Request& req, httplib::Response& res,
                std::initializer_list<std::string_view> known) {
    return ReadQuery(req, res, known).has_value();
}

// A route and the methods it answers; every other method gets 405.
struct Route {
    const char* pattern;
    std::map<std::string, httplib::Server::Handler> methods;
};

void Add(httplib::Server& server, const Route& route) {
    std::string allow;
    for (const auto& [method, handler] : route.methods)
        allow += (allow.empty() ? "" : ", ") + method;
    const auto methods = route.methods;
    const auto dispatch = [methods, allow](const httplib::Request& req, httplib::Response& res) {
        const auto m = methods.find(req.method == "HEAD" ? "GET" : req.method);
        if (m == methods.end()) {
            res.set_header("Allow", allow);
            SendError(res, 405, "method_not_allowed",
                      "méthode " + req.method + " non prise en charge ici (" + allow + ")");
            return;
        }
        m->second(req, res);
    };
    server.Get(route.pattern, dispatch);
    server.Post(route.pattern, dispatch);
    server.Put(route.pattern, dispatch);
    server.Patch(route.pattern, dispatch);
    server.Delete(route.pattern, dispatch);
    server.Options(route.pattern, dispatch);
}

}  // namespace

bool SameSecret(const std::string& a, const std::string& b) {
    // Every byte of the longer is looked at, whatever the first difference.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

void AddApiRoutes(httplib::Server& server, Station& station, const std::string& token) {
    server.set_payload_max_length(kMaxBody);

    server.set_pre_routing_handler([token](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
        if (token.empty()) {
            // A browser attaches no token by itself, so only a token-free
            // agent can be driven by another page through it.
            const std::string why = web::ForeignPageRefusal(req.get_header_value("Host"),
                                                            req.get_header_value("Origin"));
            if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
            SendError(res, 403, "foreign_page", why);
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string given = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (given.rfind(prefix, 0) == 0 && SameSecret(given.substr(prefix.size()), token)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.set_header("WWW-Authenticate", "Bearer");
        SendError(res, 401, "unauthorized", "jeton d'accès absent ou faux");
        return httplib::Server::HandlerResponse::Handled;
    });

    // What httplib answers by itself (no route, a body too large) gets the
    // same JSON shape as ours.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 404)
            SendError(res, 404, "not_found", "adresse inconnue");
        else if (res.status == 413) {
            SendError(
                res, 413, "too_large",
                "corps de requête trop long (" + std::to_string(kMaxBody) + " octets au plus)");
        } else if (res.status == 400)
            SendError(res, 400, "bad_request", "requête mal formée");
        else
            SendError(res, res.status, "error", "erreur");
    });

    Add(server, {R"(/api/v1/displays)",
                 {{"GET", [&station](const httplib::Request& req, httplib::Response& res) {
                       if (!OnlyParams(req, res, {})) return;
                       json list = json::array();
                       for (const DisplayView& v : station.Displays())
                           list.push_back(DisplayJson(v));
                       Send(res, 200, list);
                   }}}});

    Add(server, {R"(/api/v1/displays/([^/]+))",
                 {{"GET", [&station](const httplib::Request& req, httplib::Response& res) {
                       if (!OnlyParams(req, res, {})) return;
                       const auto v = station.Display(req.matches[1]);
                       if (!v) {
                           return SendError(
                               res, 404, "unknown_display",
                               "afficheur inconnu « " + std::string(req.matches[1]) + " »");
                       }
                       Send(res, 200, DisplayJson(*v));
                   }}}});

    Add(server,
        {R"(/api/v1/displays/([^/]+)/price-sets)",
         {{"POST", [&station](const httplib::Request& req, httplib::Response& res) {
               const auto query = ReadQuery(req, res, {"wait"});
               if (!query) return;
               std::optional<int> wait;
               if (query->count("wait")) {
                   const auto n = SetId(query->at("wait"));
                   if (!n || *n > kMaxWaitSeconds) {
                       return SendError(res, 400, "bad_wait",
                                        "« wait » est un nombre de secondes de 0 à " +
                                            std::to_string(kMaxWaitSeconds));
                   }
                   wait = static_cast<int>(*n);
               }
               ApiError error;
               const auto request = ParseSubmitBody(req.body, req.matches[1], &error);
               if (!request) return SendError(res, error.status, error.code, error.message);
               auto r = station.Submit(*request);
               if (!r) return SendRefusal(res, r.error());
               if (wait && *wait > 0) {
                   if (auto later = station.WaitSettled(r->id, std::chrono::seconds(*wait))) {
                       *r = *later;
                   }
               }
               res.set_header("Location", "/api/v1/price-sets/" + std::to_string(r->id));
               Send(res, 201, SetJson(*r));
           }}}});

    Add(server, {R"(/api/v1/price-sets/([^/]+))",
                 {{"GET",
                   [&station](const httplib::Request& req, httplib::Response& res) {
                       if (!OnlyParams(req, res, {})) return;
                       const auto id = SetId(req.matches[1]);
                       const auto s = id ? station.Set(*id) : std::nullopt;
                       if (!s) return SendError(res, 404, "unknown_set", "jeu de prix introuvable");
                       json j = SetJson(s->set);
                       j["exchanges"] = json::array();
                       for (const auto& e : s->exchanges) j["exchanges"].push_back(ExchangeJson(e));
                       Send(res, 200, j);
                   }},
                  {"DELETE", [&station](const httplib::Request& req, httplib::Response& res) {
                       if (!OnlyParams(req, res, {})) return;
                       const auto id = SetId(req.matches[1]);
                       if (!id)
                           return SendError(res, 404, "unknown_set", "jeu de prix introuvable");
                       const auto r = station.Cancel(*id);
                       if (!r) return SendRefusal(res, r.error());
                       Send(res, 200, SetJson(*r));
                   }}}});

    Add(server, {R"(/api/v1/journal)",
                 {{"GET", [&station](const httplib::Request& req, httplib::Response& res) {
                       const auto query = ReadQuery(req, res, {"display", "since", "limit"});
                       if (!query) return;
                       ExchangeQuery q;
                       if (query->count("display")) q.display = query->at("display");
                       if (query->count("since")) {
                           q.since = ParseRfc3339(query->at("since"));
                           if (!q.since) {
                               return SendError(
                                   res, 400, "bad_time",
                                   "« since » n'est pas une date RFC 3339 avec son décalage");
                           }
                       }
                       if (query->count("limit")) {
                           const auto n = SetId(query->at("limit"));
                           if (!n || *n < 1 || *n > 1000) {
                               return SendError(res, 400, "bad_limit", "« limit » va de 1 à 1000");
                           }
                           q.limit = static_cast<int>(*n);
                       }
                       const auto exchanges = station.Exchanges(q);
                       if (req.get_header_value("Accept").find("text/csv") != std::string::npos) {
                           res.set_content(ExchangesCsv(exchanges), "text/csv; charset=utf-8");
                           return;
                       }
                       json list = json::array();
                       for (const auto& e : exchanges) list.push_back(ExchangeJson(e));
                       Send(res, 200, list);
                   }}}});

    Add(server,
        {R"(/metrics)", {{"GET", [&station](const httplib::Request&, httplib::Response& res) {
                              res.set_content(RenderMetrics(station.Displays()),
                                              "text/plain; version=0.0.4; charset=utf-8");
                          }}}});

    Add(server, {R"(/healthz)", {{"GET", [](const httplib::Request&, httplib::Response& res) {
                                      Send(res, 200, {{"status", "ok"}});
                                  }}}});
}

}  // namespace totem::agent
