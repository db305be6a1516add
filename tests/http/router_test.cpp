// Which handler the router picks, what it answers by itself, and where the
// handler runs.
#include "http/router.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace totem::testing {
namespace {

using http::Request;
using http::Response;

// Keeps the one answer a request got.
struct Captured : http::Reply::Sink {
    // Empty until Send is called, which lets a test tell a request still waiting from one that was
    // answered.
    std::optional<Response> response;
    void Send(Response r) override { response = std::move(r); }
};

Response Text(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response Answer(const http::Router& router, std::string method, std::string path) {
    // The test keeps its own share of the sink, so the answer can still be read once Handle has
    // used up the Reply.
    auto sink = std::make_shared<Captured>();
    Request req;
    req.method = std::move(method);
    req.path = std::move(path);
    router.Handle(std::move(req), http::Reply(sink));
    // Status 0 matches no expected status, so a handler that did not answer in time fails the
    // comparison instead of dereferencing an empty optional.
    return sink->response.value_or(Text(0, "no answer"));
}

http::Router::Answers Answers() {
    // The first answer is for a path without a route, the second for a known path with the wrong
    // method. The latter puts the allowed methods in the body, where the table below can compare
    // them.
    return {[](const Request&) { return Text(404, "none"); },
            [](const Request&, const std::string& allow) { return Text(405, allow); }};
}

TEST(HttpRouter, PicksTheRouteByPathAndMethod) {
    std::vector<std::function<void()>> offloaded;
    // Offloaded tasks are only stored here, so the test can count them and decide when they run.
    http::Router router(Answers(), [&](std::function<void()> task) { offloaded.push_back(task); });
    // The body is the route's name followed by each captured segment after a bar, as in
    // "one|route". One string comparison then checks both the route picked and its parameters.
    const auto named = [](std::string name) {
        return [name](const Request& req) {
            std::string body = name;
            for (const auto& p : req.params) body += "|" + p;
            return Text(200, body);
        };
    };
    router.Add("/", "GET", named("root"));
    router.Add("/api/v1/displays", "GET", named("list"));
    router.Add("/api/v1/displays/{}", "GET", named("one"));
    router.Add("/api/v1/displays/{}/price-sets", "POST", named("post"));
    router.Add("/api/v1/price-sets/{}", "GET", named("get-set"));
    router.Add("/api/v1/price-sets/{}", "DELETE", named("delete-set"));
    struct Case {
        const char* method;
        const char* path;
        int status;
        std::string body;
    };
    // HEAD is served by the GET route. A {} takes exactly one segment and not an empty one, so
    // "/displays/", "/displays/a/b" and "/displays//price-sets" all end in 404. The 405 list is
    // sorted, not in the order of Add: GET was added first for price-sets, yet DELETE comes first.
    const std::vector<Case> cases{
        {"GET", "/", 200, "root"},
        {"HEAD", "/", 200, "root"},
        {"GET", "/api/v1/displays", 200, "list"},
        {"GET", "/api/v1/displays/route", 200, "one|route"},
        {"GET", "/api/v1/displays/a b", 200, "one|a b"},
        {"POST", "/api/v1/displays/route/price-sets", 200, "post|route"},
        {"DELETE", "/api/v1/price-sets/7", 200, "delete-set|7"},
        {"GET", "/api/v1/displays/", 404, "none"},
        {"GET", "/api/v1/displays/a/b", 404, "none"},
        {"GET", "/api/v1/displays//price-sets", 404, "none"},
        {"GET", "/api/v2/displays", 404, "none"},
        {"GET", "", 404, "none"},
        {"PUT", "/api/v1/displays", 405, "GET"},
        {"POST", "/api/v1/price-sets/7", 405, "DELETE, GET"},
        {"BREW", "/", 405, "GET"},
    };
    for (const Case& k : cases) {
        const Response r = Answer(router, k.method, k.path);
        EXPECT_EQ(r.status, k.status) << k.method << " " << k.path;
        EXPECT_EQ(r.body, k.body) << k.method << " " << k.path;
    }
    // No route above asked for Runs::Offloaded, so the default must have run every handler inside
    // Handle.
    EXPECT_TRUE(offloaded.empty());
}

TEST(HttpRouter, TheGuardComesFirstAndOffloadedHandlersRunWhereTheyAreSent) {
    std::vector<std::function<void()>> offloaded;
    http::Router router(Answers(), [&](std::function<void()> task) { offloaded.push_back(task); });
    router.Add(
        "/slow", "GET", [](const Request&) { return Text(200, "slow"); },
        http::Router::Runs::Offloaded);
    router.Add("/fast", "GET", [](const Request&) { return Text(200, "fast"); });
    // A response from the guard ends the request there; nullopt lets it go on to the routes.
    router.SetGuard([](const Request& req) -> std::optional<Response> {
        if (req.path.rfind("/private", 0) == 0) return Text(403, "no");
        return std::nullopt;
    });
    EXPECT_EQ(Answer(router, "GET", "/private/x").status, 403);  // even with no route
    EXPECT_EQ(Answer(router, "GET", "/fast").body, "fast");
    // Answer() would report "no answer" here, so the request is made by hand and the sink kept for
    // a look before and after the task runs.
    auto sink = std::make_shared<Captured>();
    Request req;
    req.method = "GET";
    req.path = "/slow";
    router.Handle(std::move(req), http::Reply(sink));
    EXPECT_FALSE(sink->response);  // not on this thread
    ASSERT_EQ(offloaded.size(), 1u);
    // Running the stored task stands in for the worker thread. Handle has returned by now, so the
    // task must own the request and the reply it needs.
    offloaded[0]();
    ASSERT_TRUE(sink->response);
    EXPECT_EQ(sink->response->body, "slow");
}

TEST(HttpMessage, PercentDecodingAndHeaders) {
    // Broken escapes ("100%", "%4", "%zz") stay as they are, and a plus is not turned into a
    // space. Decoding goes byte by byte, so "%c3%a9" gives the two bytes of one UTF-8 letter.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/a%20b", "/a b"}, {"%2F", "/"},   {"%41%42", "AB"}, {"100%", "100%"},
        {"%4", "%4"},       {"%zz", "%zz"}, {"a+b", "a+b"},   {"%c3%a9", "\xc3\xa9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(http::PercentDecode(in), out) << in;
    Response r;
    // Names are compared without regard to case and Set replaces, so the second call leaves one
    // header with the value "b". A missing header reads as an empty string.
    r.Set("Content-Type", "a").Set("content-type", "b");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.Get("CONTENT-TYPE"), "b");
    EXPECT_EQ(r.Get("Allow"), "");
}

}  // namespace
}  // namespace totem::testing
