// totem-agent's HTTP server against clients that hold it: idle kept
// connections, slow headers, long waits, one address holding more than the
// cap, floods of header lines. The API answers through all of it, and the
// agent's memory stays where it was.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "agent_process.h"
#include "tests/http/raw_client.h"

namespace totem::testing {
namespace {

const std::string kPost = "/api/v1/displays/route/price-sets";

std::string Request(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& more = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string In(std::chrono::seconds s) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + s);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&t));
    return buf;
}

// VmRSS of the process, in kB; 0 when it cannot be read.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value) return value;
    }
    return 0;
}

class AgentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Started());
        home_.Link("com3", sim_.DevicePath());
    }
    std::vector<std::string> Args() const {
        return {"--listen",  "127.0.0.1:0", "--state-dir", (state_.Path() / "state").string(),
                "--display", "route=com3"};
    }
    // One request on a connection of its own: how long the whole answer took.
    static std::chrono::milliseconds Probe(int port, const std::string& path, int* status) {
        const auto start = std::chrono::steady_clock::now();
        RawConnection c(port);
        c.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        *status = StatusOf(c.ReadResponse(std::chrono::seconds(5)));
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    PortsHome home_;
    TempDir state_;
    SimulatedDisplay sim_;
};

TEST_F(AgentServerTest, HeldConnectionsDoNotStopTheApi) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    const int port = agent.Port();

    // Kept alive after one answer each, from an address of their own: they
    // fill its share, and the others do not take their place.
    std::vector<RawConnection> idle;
    for (int i = 0; i < 64; ++i) {
        idle.emplace_back(port, "127.0.0.2");
        ASSERT_TRUE(idle.back().Send(Request("GET", "/healthz", "")));
        ASSERT_EQ(StatusOf(idle.back().ReadResponse()), 200);
    }
    std::vector<RawConnection> waiting;  // ?wait=10 for a set due in an hour
    const std::string later =
        json{{"prices", {{"sp98", "1,899"}}}, {"at", In(std::chrono::hours(1))}}.dump();
    const auto waitsSent = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i) {
        waiting.emplace_back(port);
        ASSERT_TRUE(waiting.back().Send(Request("POST", kPost + "?wait=10", later)));
    }
    RawConnection silent(port);
    std::vector<RawConnection> slow;  // a header byte every 2 s
    for (int i = 0; i < 20; ++i) slow.emplace_back(port);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t n = 0; !done; ++n) {
            for (RawConnection& c : slow) c.Send(std::string(1, n < head.size() ? head[n] : 'a'));
            for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
    });

    // 64 + 16 + 1 + 20 connections held: each probe is answered at once.
    std::this_thread::sleep_for(500ms);
    for (int round = 0; round < 5; ++round) {
        for (const std::string path : {"/healthz", "/api/v1/displays"}) {
            int status = 0;
            const auto took = Probe(port, path, &status);
            EXPECT_EQ(status, 200) << path;
            EXPECT_LT(took, 500ms) << path << " in round " << round;
        }
        std::this_thread::sleep_for(300ms);
    }
    // The waits end at their time, with the set still pending.
    for (RawConnection& c : waiting) {
        const std::string r = c.ReadResponse(15s);
        EXPECT_EQ(StatusOf(r), 201) << r;
        EXPECT_EQ(json::parse(BodyOf(r), nullptr, false).value("state", ""), "pending");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - waitsSent, 9500ms);
    // The silent one and the slow ones had their header time (10 s) and no more.
    EXPECT_TRUE(silent.ClosedWithin(10s));
    for (RawConnection& c : slow) EXPECT_TRUE(c.ClosedWithin(5s));
    done = true;
    trickle.join();
    // The kept ones are still kept: another request on each.
    for (RawConnection& c : idle) {
        ASSERT_TRUE(c.Send(Request("GET", "/healthz", "")));
        EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
    }
}

// One address opening idle connections without end (kept after an answer,
// or silent) only closes its own: a client from another is answered.
TEST_F(AgentServerTest, OneSourceHoldingIdleConnectionsLeavesRoomForOthers) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    const int port = agent.Port();
    std::vector<std::unique_ptr<RawConnection>> held(300);
    const auto open = [&](std::size_t i) {
        held[i] = std::make_unique<RawConnection>(port, "127.0.0.2");
        if (i % 2 == 0) held[i]->Send(Request("GET", "/healthz", ""));
    };
    for (std::size_t i = 0; i < held.size(); ++i) open(i);
    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::thread holder([&] {  // each one closed is opened again
        while (!done) {
            for (std::size_t i = 0; i < held.size() && !done; ++i) {
                if (!held[i]->ClosedWithin(10ms)) continue;
                open(i);
                ++reopened;
            }
        }
    });
    // Probes until the holder has opened as many again as it first did.
    const auto end = std::chrono::steady_clock::now() + 60s;
    int answered = 0, asked = 0;
    while ((asked < 20 || reopened < 300) && std::chrono::steady_clock::now() < end) {
        for (const std::string path : {"/healthz", "/api/v1/displays"}) {
            int status = 0;
            const auto took = Probe(port, path, &status);
            ++asked;
            if (status == 200 && took < 2s) ++answered;
        }
    }
    done = true;
    holder.join();
    EXPECT_EQ(answered, asked);  // each within 2 s
    EXPECT_GE(reopened, 300);
}

TEST_F(AgentServerTest, OversizedRequestsAreRefusedWithTheirCode) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    std::string fields;
    for (int i = 0; i < 70; ++i) fields += "X-Field-" + std::to_string(i) + ": a\r\n";
    const std::string prices = R"({"prices":{"sp98":"1,899"}})";
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string code;
    };
    const std::vector<Case> cases{
        {"too many fields", Request("GET", "/api/v1/displays", "", fields), 431,
         "headers_too_large"},
        {"a field of 9 KB",
         Request("GET", "/healthz", "", "X-Big: " + std::string(9000, 'a') + "\r\n"), 431,
         "headers_too_large"},
        {"a body of 5 KB", Request("POST", kPost, std::string(5000, ' ') + prices), 413,
         "too_large"},
        {"a key given twice", Request("POST", kPost, R"({"prices":{"sp98":"1,899"},"prices":{}})"),
         400, "duplicate_key"},
        {"a product given twice",
         Request("POST", kPost, R"({"prices":{"sp98":"1,899","sp98":"9,999"}})"), 400,
         "duplicate_key"},
    };
    for (const Case& k : cases) {
        RawConnection c(agent.Port());
        c.Send(k.request);
        const std::string r = c.ReadResponse();
        EXPECT_EQ(StatusOf(r), k.status) << k.name << ": " << r;
        EXPECT_EQ(json::parse(BodyOf(r), nullptr, false).value("error", ""), k.code) << k.name;
    }
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
}

// AddressSanitizer keeps what is freed aside (256 MB by default) before it
// may be used again: with a small quarantine, the agent's own use shows.
std::vector<std::string> MemoryAsItIs() {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS=" + std::string(options ? options : "") + ":quarantine_size_mb=4"};
#else
    return {};
#endif
}

TEST_F(AgentServerTest, AFloodOfHeaderLinesLeavesMemoryWhereItWas) {
    AgentProcess agent(Args(), MemoryAsItIs());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    std::this_thread::sleep_for(200ms);
    const long before = ResidentKb(agent.Pid());
    ASSERT_GT(before, 0);
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread flood([&] {
        const std::string line = "X-Flood: " + std::string(8000, 'f') + "\r\n";
        while (!done) {
            RawConnection c(agent.Port());
            c.Send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            while (!done && c.Send(line)) {
            }
            if (StatusOf(c.ReadResponse(1s)) == 431) ++refused;
        }
    });
    long peak = before;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        peak = std::max(peak, ResidentKb(agent.Pid()));
    }
    done = true;
    flood.join();
    EXPECT_GT(refused.load(), 0);
    // Each connection stops at 8 KiB of headers; a few MB of slack for the
    // allocator and the sanitizers' own.
    EXPECT_LT(peak - before, 24 * 1024)
        << "VmRSS " << before << " kB, then up to " << peak << " kB";
    int status = 0;
    Probe(agent.Port(), "/healthz", &status);
    EXPECT_EQ(status, 200);
}

TEST_F(AgentServerTest, TheDisplaysListIsFreshAfterEveryChange) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    auto c = agent.Client();
    const auto list = [&] { return Body(c.Get("/api/v1/displays"))[0]; };
    // Asked twice: the second answer may be the first one kept.
    EXPECT_TRUE(list()["pending"].empty());
    EXPECT_TRUE(list()["pending"].empty());
    const json later = Body(c.Post(
        kPost, json{{"prices", {{"sp98", "1,899"}}}, {"at", In(std::chrono::hours(1))}}.dump(),
        "application/json"));
    EXPECT_EQ(list()["pending"].size(), 1u);
    ASSERT_TRUE(c.Delete("/api/v1/price-sets/" + later["id"].dump()));
    EXPECT_TRUE(list()["pending"].empty());
    ASSERT_TRUE(c.Post(kPost + "?wait=10", R"({"prices":{"go":"1,659"}})", "application/json"));
    EXPECT_EQ(list()["shown"]["go"], "1,659");
}

}  // namespace
}  // namespace totem::testing
