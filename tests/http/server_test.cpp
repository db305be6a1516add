// The server against clients that misbehave: each limit answered with its
// status, each deadline closing the connection, the cap on connections and
// each source's share of it, and answers that come later from another thread.
#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/http/raw_client.h"
#include "tests/http/served.h"
#include "tests/wait_for.h"

namespace totem::testing {
namespace {

using namespace std::chrono_literals;
using http::Reply;
using http::Request;
using http::Response;

// Echoes what it was given: method, path, query, body.
void Echo(Request req, Reply reply) {
    // The separators are written even when query and body are empty, hence the expected "GET /one
    // ? " with its trailing space.
    reply(Text(200, req.method + " " + req.path + " ?" + req.query + " " + req.body));
}

// Whatever is passed as `more` must be whole header lines, each with its CRLF; the blank line that
// ends the head is added after it.
std::string Get(const std::string& path, const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "\r\n";
}

TEST(HttpServer, EachLimitHasItsAnswerAndTheConnectionCloses) {
    Served served(Echo);
    std::string manyFields;
    // Nine fields and the Host line make ten, over the limit of eight.
    for (int i = 0; i < 9; ++i) manyFields += "X-" + std::to_string(i) + ": a\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // Both long bodies are 65 bytes, one over bodyBytes; the chunk size 41 is hexadecimal for 65.
    // The chunked one declares no total, so the server has to count as it reads.
    const std::vector<Case> cases{
        {"a header line too long", Get("/", "X-Long: " + std::string(1100, 'a') + "\r\n"), 431},
        {"too many fields", Get("/", manyFields), 431},
        {"a declared body too long",
         "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'b'), 413},
        {"a chunked body too long",
         "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n41\r\n" +
             std::string(65, 'c') + "\r\n0\r\n\r\n",
         413},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"a bad length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: x\r\n\r\n", 400},
    };
    for (const Case& k : cases) {
        RawConnection c(served.Port());
        ASSERT_TRUE(c.Send(k.request)) << k.name;
        const std::string r = c.ReadResponse();
        EXPECT_EQ(StatusOf(r), k.status) << k.name << ": " << r;
        // This body comes from the function given to Listen, which shows that the request never
        // reached Echo.
        EXPECT_EQ(BodyOf(r), "server:" + std::to_string(k.status)) << k.name;
        EXPECT_NE(r.find("Connection: close"), std::string::npos) << k.name;
        EXPECT_TRUE(c.ClosedWithin(3s)) << k.name;
    }
    // At the limits themselves, the request goes through.
    std::string fields;
    // Six fields with Host and Content-Length make exactly eight, and the body is exactly 64
    // bytes. The echo also shows the path decoded and the query without its question mark.
    for (int i = 0; i < 6; ++i) fields += "X-" + std::to_string(i) + ": a\r\n";
    RawConnection c(served.Port());
    c.Send("POST /a%20b?x=1 HTTP/1.1\r\nHost: h\r\n" + fields + "Content-Length: 64\r\n\r\n" +
           std::string(64, 'd'));
    const std::string r = c.ReadResponse();
    EXPECT_EQ(StatusOf(r), 200) << r;
    EXPECT_EQ(BodyOf(r), "POST /a b ?x=1 " + std::string(64, 'd'));
}

TEST(HttpServer, AClientThatSaysNothingOrTricklesIsClosedAtItsDeadline) {
    Served served(Echo);
    // Taken before the connections open, so the lower bound at the end covers their whole life.
    const auto start = std::chrono::steady_clock::now();
    RawConnection silent(served.Port());
    RawConnection trickling(served.Port());
    // This one gets an answer and then stays idle, so it tests the wait between requests, not the
    // wait for a first one.
    RawConnection kept(served.Port());
    ASSERT_TRUE(kept.Send(Get("/")));
    EXPECT_EQ(StatusOf(kept.ReadResponse()), 200);
    // A byte every 200 ms never finishes its headers within the second.
    const std::string request = Get("/slow");
    bool trickleCut = false;
    for (const char c : request) {
        // The first send after the server has closed can still succeed, because the refusal only
        // comes back later. The loop therefore goes on until a send fails or three seconds have
        // passed; the 39 bytes in full would take 7.8 s.
        if (!trickling.Send(std::string(1, c))) {
            trickleCut = true;
            break;
        }
        std::this_thread::sleep_for(200ms);
        if (std::chrono::steady_clock::now() - start > 3s) break;
    }
    EXPECT_TRUE(trickleCut || trickling.ClosedWithin(100ms));
    EXPECT_EQ(StatusOf(trickling.ReadResponse(100ms)), 0);  // closed without an answer
    EXPECT_TRUE(silent.ClosedWithin(2s));
    EXPECT_TRUE(kept.ClosedWithin(2s));
    // Not before the deadlines either (generous: the machine may be loaded).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

// Holds the requests to /park unanswered (their connections busy), answers
// the others.
class Parking {
public:
    http::Server::Handler Handler() {
        return [this](Request req, Reply reply) {
            if (req.path != "/park") return Echo(std::move(req), reply);
            std::lock_guard lock(mutex_);
            parked_.push_back(reply);
        };
    }
    // True once `n` requests are parked.
    bool WaitFor(std::size_t n) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (parked_.size() >= n) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void Answer(std::size_t i) {
        std::lock_guard lock(mutex_);
        parked_.at(i)(Text(200, "late"));
    }

private:
    std::mutex mutex_;
    std::vector<Reply> parked_;
};

// Times long enough that no connection ends by them while a test looks at
// which ones the server chose to close.
http::Limits HoldingLimits() {
    http::Limits l = SmallLimits();
    l.headerTime = 10s;
    l.idleTime = 10s;
    return l;
}

// Opens a connection from `from` and has one request answered on it, kept.
RawConnection Kept(int port, const char* from = nullptr) {
    RawConnection c(port, from);
    c.Send(Get("/kept"));
    EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
    return c;
}

TEST(HttpServer, PastTheCapWithNoneIdleNewConnectionsAreToldToComeBack) {
    Parking parking;
    Served served(parking.Handler(), HoldingLimits());
    std::vector<RawConnection> busy;
    for (int i = 0; i < 4; ++i) {
        busy.emplace_back(served.Port());
        ASSERT_TRUE(busy.back().Send(Get("/park")));
    }
    ASSERT_TRUE(parking.WaitFor(4));
    {
        RawConnection over(served.Port());
        over.Send(Get("/"));
        EXPECT_EQ(StatusOf(over.ReadResponse()), 503);
        EXPECT_EQ(served.Server().Stats().refused, 1u);
    }
    // Answered, one is idle: the next newcomer takes its place.
    parking.Answer(0);
    EXPECT_EQ(BodyOf(busy[0].ReadResponse()), "late");
    RawConnection next = Kept(served.Port());
    EXPECT_TRUE(busy[0].ClosedWithin(2s));
}

// Full, the server closes the connection idle longest for a newcomer, a new
// one that has said nothing yet as well as a kept one, never one whose
// request is under way.
TEST(HttpServer, AtTheCapTheOldestIdleConnectionMakesRoom) {
    Parking parking;
    Served served(parking.Handler(), HoldingLimits());
    RawConnection a = Kept(served.Port());
    RawConnection b = Kept(served.Port());
    RawConnection parked(served.Port());
    ASSERT_TRUE(parked.Send(Get("/park")));
    ASSERT_TRUE(parking.WaitFor(1));
    RawConnection silent(served.Port());  // idle from its start
    RawConnection e = Kept(served.Port());
    EXPECT_TRUE(a.ClosedWithin(2s));
    RawConnection f = Kept(served.Port());
    EXPECT_TRUE(b.ClosedWithin(2s));
    RawConnection g = Kept(served.Port());
    EXPECT_TRUE(silent.ClosedWithin(2s));
    RawConnection h = Kept(served.Port());
    EXPECT_TRUE(e.ClosedWithin(2s));  // idle since its answer, the oldest now
    // The parked one stayed through it all and gets its answer; the others
    // are still kept.
    parking.Answer(0);
    EXPECT_EQ(BodyOf(parked.ReadResponse()), "late");
    for (RawConnection* c : {&f, &g, &h}) {
        ASSERT_TRUE(c->Send(Get("/again")));
        EXPECT_EQ(BodyOf(c->ReadResponse()), "GET /again ? ");
    }
}

// One address holds no more than its share; others are served beside it.
TEST(HttpServer, EachSourceHasItsShareOfConnections) {
    Parking parking;
    http::Limits limits = HoldingLimits();
    limits.connections = 8;
    limits.connectionsPerSource = 2;
    Served served(parking.Handler(), limits);
    std::vector<RawConnection> busy;
    for (int i = 0; i < 2; ++i) {
        busy.emplace_back(served.Port(), "127.0.0.2");
        ASSERT_TRUE(busy.back().Send(Get("/park")));
    }
    ASSERT_TRUE(parking.WaitFor(2));
    {
        RawConnection third(served.Port(), "127.0.0.2");
        third.Send(Get("/"));
        EXPECT_EQ(StatusOf(third.ReadResponse()), 503);
    }
    std::vector<RawConnection> others;  // another source, the rest of the cap
    for (int i = 0; i < 2; ++i) others.push_back(Kept(served.Port(), "127.0.0.1"));
    // Its share full, a source's newcomer takes the place of its own idle one.
    parking.Answer(0);
    EXPECT_EQ(BodyOf(busy[0].ReadResponse()), "late");
    RawConnection again = Kept(served.Port(), "127.0.0.2");
    EXPECT_TRUE(busy[0].ClosedWithin(2s));
    for (RawConnection& c : others) {
        ASSERT_TRUE(c.Send(Get("/still")));
        EXPECT_EQ(BodyOf(c.ReadResponse()), "GET /still ? ");
    }
    EXPECT_EQ(served.Server().Stats().refused, 1u);
}

TEST(HttpServer, KeptConnectionsCarryRequestsInOrderAndHeadHasNoBody) {
    Served served(Echo);
    RawConnection c(served.Port());
    // Two requests in one write: two answers, in order, on one connection.
    ASSERT_TRUE(c.Send(Get("/one") + Get("/two")));
    // Both answers may arrive in one read. The client keeps the surplus bytes, and the next
    // ReadResponse starts with them.
    EXPECT_EQ(BodyOf(c.ReadResponse()), "GET /one ? ");
    EXPECT_EQ(BodyOf(c.ReadResponse()), "GET /two ? ");
    ASSERT_TRUE(c.Send("HEAD /three HTTP/1.1\r\nHost: h\r\n\r\n" + Get("/four")));
    // The length is that of the body a HEAD leaves out: "HEAD /three ? " is 14 bytes. Without
    // toHead the client would take 14 bytes of the next answer as this one's body.
    const std::string head = c.ReadResponse(10s, /*toHead=*/true);
    EXPECT_NE(head.find("Content-Length: 14"), std::string::npos) << head;
    EXPECT_EQ(BodyOf(head), "");
    EXPECT_EQ(BodyOf(c.ReadResponse()), "GET /four ? ");
    // HTTP/1.0 without keep-alive: answered, then closed.
    ASSERT_TRUE(c.Send("GET /five HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
    EXPECT_TRUE(c.ClosedWithin(2s));
}

TEST(HttpServer, AClientThatAsksToContinueGetsToSendItsBody) {
    Served served(Echo);
    RawConnection c(served.Port());
    ASSERT_TRUE(
        c.Send("POST /p HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    // The body is held back until this interim answer has come. It carries no Content-Length, so
    // the client returns it alone, and the final answer is read separately.
    EXPECT_EQ(c.ReadResponse().rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
    ASSERT_TRUE(c.Send("abc"));
    EXPECT_EQ(BodyOf(c.ReadResponse()), "POST /p ? abc");
}

TEST(HttpServer, AnswersMayComeLaterFromAnotherThreadWhileOthersAreServed) {
    // Guards `parked`, which the handler fills on the server's side and the answering thread
    // empties of its duties.
    std::mutex mutex;
    std::vector<Reply> parked;
    http::Limits limits = SmallLimits();
    // Six connections are open at once below (three waiting, then other, thrown and dropped), more
    // than the usual cap of four.
    limits.connections = 16;
    Served served(
        [&](Request req, Reply reply) {
            if (req.path == "/later") {
                std::lock_guard lock(mutex);
                // The stored copy keeps the request open after the handler returns.
                parked.push_back(reply);
                return;
            }
            if (req.path == "/drop") return;  // the reply goes without an answer
            if (req.path == "/throw") throw std::runtime_error("handler fault");
            Echo(std::move(req), reply);
        },
        limits);
    std::vector<RawConnection> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.emplace_back(served.Port());
        ASSERT_TRUE(waiting.back().Send(Get("/later")));
    }
    // The parked requests hold no thread: another one is answered at once.
    RawConnection other(served.Port());
    other.Send(Get("/now"));
    EXPECT_EQ(BodyOf(other.ReadResponse()), "GET /now ? ");
    RawConnection thrown(served.Port());
    thrown.Send(Get("/throw"));
    EXPECT_EQ(StatusOf(thrown.ReadResponse()), 500);  // and the server goes on
    RawConnection dropped(served.Port());
    dropped.Send(Get("/drop"));
    // No status line arrives at all: a reply given up unanswered closes the connection instead of
    // leaving the client to wait.
    EXPECT_EQ(StatusOf(dropped.ReadResponse(2s)), 0);
    EXPECT_TRUE(dropped.ClosedWithin(2s));

    std::thread answerer([&] {
        std::lock_guard lock(mutex);
        for (Reply& r : parked) {
            r(Text(200, "late"));
            r(Text(500, "twice"));  // a second answer is ignored
        }
    });
    answerer.join();
    for (RawConnection& c : waiting) EXPECT_EQ(BodyOf(c.ReadResponse()), "late");
    // Each connection is still usable after its late answer. Had the second answer been sent too,
    // its "twice" would be read here in place of the echo.
    for (RawConnection& c : waiting) {
        c.Send(Get("/again"));
        EXPECT_EQ(BodyOf(c.ReadResponse()), "GET /again ? ");
    }
}

// A long answer learns that its client left, and only then: a client that
// sends its next request before the answer is still there.
TEST(HttpServer, AnAnswerUnderWaySeesItsClientLeave) {
    std::mutex mutex;
    std::vector<Reply> parked;
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return parked.size();
    };
    Served served([&](Request req, Reply reply) {
        if (req.path != "/later") return Echo(std::move(req), reply);
        std::lock_guard lock(mutex);
        parked.push_back(reply);
    });
    RawConnection staying(served.Port());
    ASSERT_TRUE(staying.Send(Get("/later") + Get("/next")));
    ASSERT_TRUE(WaitFor([&] { return count() == 1; }, 5s));
    {
        RawConnection leaving(served.Port());
        ASSERT_TRUE(leaving.Send(Get("/later")));
        ASSERT_TRUE(WaitFor([&] { return count() == 2; }, 5s));
        std::lock_guard lock(mutex);
        EXPECT_FALSE(parked[1].Gone());
    }
    std::unique_lock lock(mutex);
    const Reply left = parked[1], stayed = parked[0];
    lock.unlock();
    EXPECT_TRUE(WaitFor([&] { return left.Gone(); }, 5s));
    EXPECT_FALSE(stayed.Gone());
    stayed(Text(200, "late"));
    EXPECT_EQ(BodyOf(staying.ReadResponse()), "late");
    EXPECT_EQ(BodyOf(staying.ReadResponse()), "GET /next ? ");
}

TEST(HttpServer, StopClosesEveryConnectionAndALaterAnswerGoesNowhere) {
    std::vector<Reply> parked;
    std::mutex mutex;
    auto server = http::Server::Listen(
        "127.0.0.1", 0, SmallLimits(),
        [&](Request, Reply reply) {
            std::lock_guard lock(mutex);
            parked.push_back(reply);
        },
        [](int status) { return Text(status, ""); });
    ASSERT_TRUE(server.has_value());
    std::thread run([&] { (*server)->Run(); });
    RawConnection idle((*server)->Port());
    RawConnection asking((*server)->Port());
    asking.Send(Get("/"));
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!parked.empty()) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }());
    (*server)->Stop();
    run.join();  // Run() returns although a request is still unanswered
    EXPECT_TRUE(idle.ClosedWithin(2s));
    EXPECT_TRUE(asking.ClosedWithin(2s));
    EXPECT_TRUE(parked.front().Gone());
    parked.front()(Text(200, "too late"));
    server->reset();
    parked.clear();  // the connection goes after the server: nothing breaks
}

TEST(HttpServer, AnAddressInUseIsSaidSo) {
    Served first(Echo);
    auto second = http::Server::Listen("127.0.0.1", first.Port(), SmallLimits(), Echo,
                                       [](int s) { return Text(s, ""); });
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code, http::ListenCode::AddressInUse);
    auto bad = http::Server::Listen("localhost", 0, SmallLimits(), Echo,
                                    [](int s) { return Text(s, ""); });
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, http::ListenCode::BadAddress);
}

// Both services say it in the same words; the system's own only when it
// gave some.
TEST(HttpServer, AListenFailureInWords) {
    using C = http::ListenCode;
    const std::pair<http::ListenError, std::string> cases[] = {
        {{C::AddressInUse, "", "x"}, "impossible d'écouter sur h:1 : adresse déjà prise"},
        {{C::AccessDenied, "", ""}, "impossible d'écouter sur h:1 : accès refusé"},
        {{C::NotAvailable, "", ""},
         "impossible d'écouter sur h:1 : adresse absente de cette machine"},
        {{C::BadAddress, "", ""}, "impossible d'écouter sur h:1 : adresse invalide"},
        {{C::Other, "", "trop de fichiers"},
         "impossible d'écouter sur h:1 (système : trop de fichiers)"},
        {{C::Other, "", ""}, "impossible d'écouter sur h:1"},
    };
    for (const auto& [error, words] : cases) EXPECT_EQ(http::ListenFailure("h:1", error), words);
}

}  // namespace
}  // namespace totem::testing
