#pragma once
// Which handler answers a request: routes by path pattern and method, a
// guard before them, and the router's own answers (no such path, a method
// the path does not take) dressed by the owner.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace totem::http {

class Router {
public:
    using Handler = std::function<void(const Request&, Reply)>;
    using Simple = std::function<Response(const Request&)>;
    using Post = std::function<void(std::function<void()>)>;

    // Where a handler runs. The I/O thread serves every connection: only
    // handlers that never wait on anything (a lock held across a disk
    // write, a file) run there; the others go to `offload`.
    enum class Runs { OnIoThread, Offloaded };

    struct Answers {
        std::function<Response(const Request&)> notFound;
        // `allow`: the methods the path takes, "GET, POST".
        std::function<Response(const Request&, const std::string& allow)> methodNotAllowed;
    };

    // `offload` empty: every handler runs on the I/O thread.
    Router(Answers answers, Post offload = {});

    // `pattern`: "/api/v1/displays/{}/price-sets"; each "{}" takes one
    // non-empty segment, handed over in Request::params. HEAD is GET
    // without the body.
    void Add(std::string_view pattern, const std::string& method, Simple handler,
             Runs runs = Runs::OnIoThread);
    void AddAsync(std::string_view pattern, const std::string& method, Handler handler,
                  Runs runs = Runs::OnIoThread);

    // Runs on the I/O thread before routing, for every request; an answer
    // ends the request there.
    void SetGuard(std::function<std::optional<Response>(const Request&)> guard);

    void Handle(Request request, Reply reply) const;

private:
    struct Method {
        Handler handler;
        Runs runs;
    };
    struct Route {
        std::vector<std::string> segments;  // "{}" for a parameter
        std::map<std::string, Method> methods;
        std::string allow;
    };
    Route& RouteFor(std::string_view pattern);
    const Route* Match(const std::string& path, std::vector<std::string>* params) const;

    Answers answers_;
    Post offload_;
    std::function<std::optional<Response>(const Request&)> guard_;
    std::vector<Route> routes_;
};

}  // namespace totem::http
