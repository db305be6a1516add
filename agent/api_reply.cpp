/*
 * Builds the API's answers. Each one ends in JsonAnswer, which sets the status, the body and the
 * content type; those that report an error pass through ErrorAnswer first, so clients meet one
 * error shape whether the station, the server or the routing refused.
 */
#include "agent/api_reply.h"

#include "agent/api_json.h"

namespace totem::agent {

using nlohmann::json;

http::Response JsonAnswer(int status, const json& body) {
    http::Response r;
    r.status = status;
    // Replace, never throw: a path may carry bytes that are not UTF-8.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    r.Set("Content-Type", "application/json; charset=utf-8");
    return r;
}

http::Response ErrorAnswer(int status, std::string code, std::string message,
                           std::optional<std::size_t> product) {
    return JsonAnswer(status, ErrorJson(code, message, product));
}

http::Response RefusalAnswer(const StationRefusal& r) {
    // Kept only for a kind that no case below covers.
    int status = 500;
    switch (r.kind) {
        case StationRefusal::UnknownDisplay:
        case StationRefusal::UnknownSet: status = 404; break;
        case StationRefusal::BadFormat:
        case StationRefusal::Unsendable: status = 422; break;
        case StationRefusal::AlreadySent: status = 409; break;
        // Not taken, and nothing else is wrong: the client may come back.
        case StationRefusal::JournalUnavailable: status = 503; break;
    }
    return ErrorAnswer(status, r.code, r.message, r.product);
}

http::Response ServerErrorAnswer(int status, std::size_t maxBody) {
    // 400 leaves the switch for the return at the end; a status without a case keeps its number
    // under the general code "error", so 408 stays 408 with "error" in the body.
    switch (status) {
        case 413:
            return ErrorAnswer(
                413, "too_large",
                "corps de requête trop long (" + std::to_string(maxBody) + " octets au plus)");
        case 431:
            return ErrorAnswer(431, "headers_too_large",
                               "en-têtes de la requête trop longs ou trop nombreux");
        case 503:
            return ErrorAnswer(503, "busy", "trop de connexions ouvertes : réessayez plus tard");
        case 400: break;
        default: return ErrorAnswer(status, "error", "erreur");
    }
    return ErrorAnswer(400, "bad_request", "requête mal formée");
}

http::Response NotFoundAnswer() { return ErrorAnswer(404, "not_found", "adresse inconnue"); }

http::Response MethodNotAllowedAnswer(const std::string& method, const std::string& allow) {
    // The same allow text goes into the message and into the Allow header, which HTTP requires on
    // a 405.
    http::Response r =
        ErrorAnswer(405, "method_not_allowed",
                    "méthode " + method + " non prise en charge ici (" + allow + ")");
    r.Set("Allow", allow);
    return r;
}

}  // namespace totem::agent
