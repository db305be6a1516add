// The client against the server in-process on loopback: what it sends and
// reads back, each of its deadlines and a stop ending an exchange with a
// server that never answers, the bound on an answer's size. (Each address
// of a name in turn and TLS: the feed's download tests them.)
#include "http/client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "tests/http/served.h"
#include "tests/ports_home.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using http::ClientErrorCode;

// Sends real requests to an in-process server whose handler, written in each test, decides what
// comes back or that nothing does. UrlOf takes the port from the running server, so no number is
// fixed in advance. Limits go in with each Send and are not held by the client, which lets one
// client serve several cases. A failure comes back as an error with a code and words, while any
// HTTP status, 404 included, is an answer.
http::ClientUrl UrlOf(const Served& served, std::string target) {
    return {false, "127.0.0.1", std::to_string(served.Port()), std::move(target)};
}

// The name given here comes back in the words of a connection error, which the last test compares,
// so the two must change together.
http::Client Plain() {
    auto c = http::Client::Create("serveur d'essai", "");
    EXPECT_TRUE(c) << c.error().words;
    return std::move(*c);
}

TEST(HttpClient, SendsTheRequestAndReadsTheAnswer) {
    // Declared before the server because the handler writes to it by reference. The handler stores
    // the request before it replies, so the copy is complete once Send has returned the answer.
    http::Request got;
    Served served([&](http::Request req, http::Reply reply) {
        got = req;
        http::Response r{201, {}, "pris"};
        r.Set("Set-Cookie", "s=1; HttpOnly");
        reply(r);
    });
    http::ClientRequest request;
    request.method = "POST";
    request.url = UrlOf(served, "/p?x=1");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Essai", "oui"}};
    request.body = "a=1&b=2";
    const auto answer = Plain().Send(request, {});
    ASSERT_TRUE(answer) << answer.error().words;
    EXPECT_EQ(answer->status, 201u);
    // The handler gave only the number 201; the phrase is filled in on the way.
    EXPECT_EQ(answer->reason, "Created");
    EXPECT_EQ(answer->body, "pris");
    // Set as Set-Cookie and asked for in lower case: header names are matched without regard to
    // case.
    EXPECT_EQ(answer->Get("set-cookie"), "s=1; HttpOnly");
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/p?x=1");
    EXPECT_EQ(got.body, "a=1&b=2");
    // The request sets no Host header; the client adds it, with the port.
    EXPECT_EQ(got.Get("Host"), "127.0.0.1:" + request.url.port);
    EXPECT_EQ(got.Get("X-Essai"), "oui");
    EXPECT_EQ(got.Get("Content-Type"), "application/x-www-form-urlencoded");
}

// A server that takes the request and never answers.
TEST(HttpClient, EachDeadlineAndAStopEndAnExchangeThatStalls) {
    std::mutex mutex;
    std::vector<http::Reply> parked;  // destroyed after the server
    Served served([&](http::Request, http::Reply reply) {
        std::lock_guard lock(mutex);
        // The reply is kept and not called, so the client is left waiting until one of its own
        // limits ends the exchange.
        parked.push_back(std::move(reply));
    });
    struct Case {
        const char* name;
        std::function<void(http::ClientLimits&)> set;
        ClientErrorCode code;
    };
    const Case cases[] = {
        {"answer", [](auto& l) { l.answer = 300ms; }, ClientErrorCode::Timeout},
        {"deadline", [](auto& l) { l.deadline = Clock::now() + 300ms; }, ClientErrorCode::Timeout},
        {"stop",
         [](auto& l) {
             // The moment is fixed when the limits are set, so the callback turns true 200 ms
             // later, while the client is already waiting. A client that asked only once, at the
             // start, would miss it.
             const auto at = Clock::now() + 200ms;
             l.interrupted = [at] { return Clock::now() >= at; };
         },
         ClientErrorCode::Stopped},
    };
    const http::Client client = Plain();
    for (const auto& c : cases) {
        http::ClientLimits limits;
        // Filled in just before the Send: the deadline and the stop are absolute times, and
        // setting them with the table would let earlier cases use them up.
        c.set(limits);
        const auto start = Clock::now();
        const auto answer = client.Send({"GET", UrlOf(served, "/stall"), {}, {}}, limits);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().code, c.code) << c.name << ": " << answer.error().words;
        // A bound of the protocol, with room for a loaded machine.
        EXPECT_LT(Clock::now() - start, 5s) << c.name;
    }
}

TEST(HttpClient, AnAnswerPastItsBoundIsRefusedAndOnlyA200GoesToTheFile) {
    Served served([](http::Request req, http::Reply reply) {
        reply({req.path == "/missing" ? 404 : 200, {}, std::string(2000, 'x')});
    });
    const http::Client client = Plain();
    http::ClientLimits limits;
    limits.maxBody = 1000;
    const auto big = client.Send({"GET", UrlOf(served, "/"), {}, {}}, limits);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().code, ClientErrorCode::TooLarge) << big.error().words;
    // The bound is inclusive: 2000 bytes pass a limit of 2000, where 1000 was refused.
    limits.maxBody = 2000;
    const auto fits = client.Send({"GET", UrlOf(served, "/"), {}, {}}, limits);
    ASSERT_TRUE(fits) << fits.error().words;
    EXPECT_EQ(fits->body.size(), 2000u);

    TempDir dir;
    limits.bodyFile = dir.Path() / "body";
    const auto missing = client.Send({"GET", UrlOf(served, "/missing"), {}, {}}, limits);
    ASSERT_TRUE(missing) << missing.error().words;
    EXPECT_EQ(missing->status, 404u);
    // Must be checked before the next request, whose 200 creates this same file.
    EXPECT_FALSE(std::filesystem::exists(limits.bodyFile));
    const auto saved = client.Send({"GET", UrlOf(served, "/"), {}, {}}, limits);
    ASSERT_TRUE(saved) << saved.error().words;
    // With a file to write to, the size is told in bytes and the body in memory stays empty.
    EXPECT_EQ(saved->bytes, 2000u);
    EXPECT_TRUE(saved->body.empty());
    std::ifstream in(limits.bodyFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(2000, 'x'));
}

TEST(HttpClient, NoServerThereIsAConnectError) {
    // The inner block takes a port from a live server and then destroys it, leaving a URL where
    // nothing listens any more.
    http::ClientUrl url;
    {
        Served gone([](http::Request, http::Reply reply) { reply({}); });
        url = UrlOf(gone, "/");
    }
    const auto answer = Plain().Send({"GET", url, {}, {}}, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ClientErrorCode::Connect) << answer.error().words;
    // Only the beginning is compared, since the port changes from run to run.
    EXPECT_EQ(answer.error().words.rfind("connexion au serveur d'essai 127.0.0.1:", 0), 0u)
        << answer.error().words;
}

}  // namespace
}  // namespace totem::testing
