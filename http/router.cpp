/*
 * Keeps routes as lists of segments and compares a request's path with them one by one. Handle
 * runs the guard, then the match, then the method lookup, and the first to fail answers; otherwise
 * the handler runs in place or through `offload_`. Nothing here locks, so the guard and routes
 * must be set before another thread calls Handle.
 */
#include "http/router.h"

#include <memory>

namespace totem::http {

namespace {

// "/a/b/" gives "a", "b", "": a trailing slash makes a different path. Without a leading '/' there
// are no segments.
std::vector<std::string> Split(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        out.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

}  // namespace

Router::Router(Answers answers, Post offload)
    : answers_(std::move(answers)), offload_(std::move(offload)) {}

// The reference points into `routes_` and holds only until the next route is added.
Router::Route& Router::RouteFor(std::string_view pattern) {
    const std::vector<std::string> segments = Split(pattern);
    for (Route& r : routes_) {
        if (r.segments == segments) return r;
    }
    routes_.push_back({segments, {}, {}});
    return routes_.back();
}

void Router::Add(std::string_view pattern, const std::string& method, Simple handler, Runs runs) {
    AddAsync(
        pattern, method,
        [handler = std::move(handler)](const Request& req, Reply reply) { reply(handler(req)); },
        runs);
}

void Router::AddAsync(std::string_view pattern, const std::string& method, Handler handler,
                      Runs runs) {
    Route& r = RouteFor(pattern);
    r.methods[method] = {std::move(handler), runs};
    r.allow.clear();
    // Rebuilt whole on each addition, so replacing a method does not list it twice; the map keeps
    // the names sorted.
    for (const auto& [name, m] : r.methods) r.allow += (r.allow.empty() ? "" : ", ") + name;
}

void Router::SetGuard(std::function<std::optional<Response>(const Request&)> guard) {
    guard_ = std::move(guard);
}

const Router::Route* Router::Match(const std::string& path,
                                   std::vector<std::string>* params) const {
    const std::vector<std::string> segments = Split(path);
    // The first route added that fits wins, so a literal segment must be added before a "{}" in
    // the same place.
    for (const Route& r : routes_) {
        if (r.segments.size() != segments.size()) continue;
        std::vector<std::string> found;
        bool same = true;
        for (std::size_t i = 0; same && i < segments.size(); ++i) {
            if (r.segments[i] != "{}") {
                same = r.segments[i] == segments[i];
            } else {
                same = !segments[i].empty();
                found.push_back(segments[i]);
            }
        }
        if (same) {
            *params = std::move(found);
            return &r;
        }
    }
    return nullptr;
}

void Router::Handle(Request request, Reply reply) const {
    if (guard_) {
        if (auto refused = guard_(request)) return reply(std::move(*refused));
    }
    const Route* route = Match(request.path, &request.params);
    if (route == nullptr) return reply(answers_.notFound(request));
    const auto m = route->methods.find(request.method == "HEAD" ? "GET" : request.method);
    if (m == route->methods.end()) return reply(answers_.methodNotAllowed(request, route->allow));
    if (m->second.runs == Runs::OnIoThread || !offload_) return m->second.handler(request, reply);
    // The task owns its handler and request, since Handle has returned by the time it may run.
    // Sharing the request spares copying its body whenever the std::function is copied.
    offload_([handler = m->second.handler, request = std::make_shared<Request>(std::move(request)),
              reply] { handler(*request, reply); });
}

}  // namespace totem::http
