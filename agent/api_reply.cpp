#include "agent/api_reply.h"

#include "agent/api_json.h"
#include "http/answer.h"

namespace totem::agent {

http::Response RefusalAnswer(const station::StationRefusal& r) {
    int status = 500;
    switch (r.kind) {
        case station::StationRefusal::UnknownDisplay:
        case station::StationRefusal::UnknownSet: status = 404; break;
        case station::StationRefusal::BadFormat:
        case station::StationRefusal::Unsendable: status = 422; break;
        case station::StationRefusal::AlreadySent: status = 409; break;
        // Not taken, and nothing else is wrong: the client may come back.
        case station::StationRefusal::JournalUnavailable: status = 503; break;
    }
    return http::JsonAnswer(status, ErrorJson(r.code, r.message, r.product));
}

}  // namespace totem::agent
