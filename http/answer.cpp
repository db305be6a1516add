/*
 * Every answer here ends in JsonAnswer, which serialises the body and sets its type; the error
 * answers reach it through ErrorAnswer, so they share one shape and differ in status, code and
 * text.
 */
#include "http/answer.h"

namespace totem::http {

using nlohmann::json;

Response JsonAnswer(int status, const json& body) {
    Response r;
    r.status = status;
    // Replace, never throw: a path may carry bytes that are not UTF-8.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    r.Set("Content-Type", "application/json; charset=utf-8");
    return r;
}

json ErrorJson(const std::string& code, const std::string& message) {
    // Each pair starts with a string, so nlohmann builds an object from this list and not an array
    // of arrays.
    return {{"error", code}, {"message", message}};
}

Response ErrorAnswer(int status, std::string code, std::string message) {
    return JsonAnswer(status, ErrorJson(code, message));
}

Response ServerErrorAnswer(int status, std::size_t maxBody) {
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
        // Leaves the switch for the return below it; a status without a case keeps its number
        // under the generic "error" code.
        case 400: break;
        default: return ErrorAnswer(status, "error", "erreur");
    }
    return ErrorAnswer(400, "bad_request", "requête mal formée");
}

Response NotFoundAnswer() { return ErrorAnswer(404, "not_found", "adresse inconnue"); }

Response MethodNotAllowedAnswer(const std::string& method, const std::string& allow) {
    Response r = ErrorAnswer(405, "method_not_allowed",
                             "méthode " + method + " non prise en charge ici (" + allow + ")");
    // HTTP requires this header on a 405.
    r.Set("Allow", allow);
    return r;
}

}  // namespace totem::http
