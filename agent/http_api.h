#pragma once
// The HTTP API v1 on cpp-httplib: each handler parses, hands over to the
// station, and answers. Routes: /api/v1/..., /metrics, /healthz.
#include <string>

namespace httplib {
class Server;
}

namespace totem::agent {

class Station;

// The largest request body taken; more is answered 413.
inline constexpr std::size_t kMaxBody = 4096;
// The longest ?wait=, in seconds.
inline constexpr int kMaxWaitSeconds = 10;

// `token` empty: no token asked for. Otherwise every /api/ request must
// carry "Authorization: Bearer <token>".
void AddApiRoutes(httplib::Server& server, Station& station, const std::string& token);

// Equal texts, in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace totem::agent
