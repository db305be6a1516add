// totem-agent as the system runs it: what it tells the service manager and
// programs that wait for it, how its log lines carry their level, how it
// stops, who may read what, and /metrics as Prometheus reads it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <thread>

#include "agent_process.h"
#include "tests/http/raw_client.h"

namespace totem::testing {
namespace {

// The service manager's end of the notify socket.
class NotifySocket {
public:
    // Builds the path from dir_, which therefore has to be declared before path_. The result of
    // bind is kept for Bound() because a constructor cannot use gtest's ASSERT macros, which
    // return.
    NotifySocket() : path_((dir_.Path() / "notify").string()) {
        // Datagrams keep each notification whole: one recv gives one message, with no framing to
        // undo. CLOEXEC keeps this descriptor out of the agent, which reaches the socket by its
        // path.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // snprintf stops at the size of sun_path and ends it with a NUL, so a temporary folder
        // with a long name cannot write past the address.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        // Once bound, the kernel queues what the agent sends, so a message that arrives before
        // WaitFor is called is still there to be read.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() { ::close(fd_); }
    bool Bound() const { return bound_; }
    // In the NAME=value form that AgentProcess takes as `env`, which makes it start the agent
    // through env(1).
    std::string Env() const { return "NOTIFY_SOCKET=" + path_; }
    // Every datagram until one holds `what`; "" when none came in time.
    std::string WaitFor(const std::string& what, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Waits 100 ms at a time so that the deadline is looked at again even when nothing
            // comes; a timeout or a failed poll both go round the loop.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) continue;
            const std::string message(buf, static_cast<std::size_t>(n));
            // A message that does not match is dropped for good. Calls must therefore ask for
            // messages in the order the agent sends them: after waiting for STOPPING=1, an earlier
            // STATUS can no longer be found.
            if (message.find(what) != std::string::npos) return message;
        }
        return "";
    }

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

int Status(const std::string& response) { return StatusOf(response); }

// `headers` is raw text in which each line ends with \r\n, and it must bring its own Host line:
// nothing adds one here, which lets a test send a false one. Connection: close has the server end
// the connection after this answer.
std::string Get(int port, const std::string& path, const std::string& headers) {
    RawConnection c(port);
    c.Send("GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n");
    return c.ReadResponse();
}

class AgentServiceTest : public ::testing::Test {
protected:
    // The simulator has to run before its device path can be linked as com3, the name Args() gives
    // to the display. A fatal failure here makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(sim_.Started());
        home_.Link("com3", sim_.DevicePath());
    }
    // `more` goes after the defaults, so an option may appear twice. The tests that pass a second
    // --listen count on the later one taking effect.
    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        std::vector<std::string> a{"--listen",    "127.0.0.1:0",
                                   "--state-dir", (state_.Path() / "state").string(),
                                   "--display",   "route=com3"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // These outlive the agent: AgentProcess is a local of each test body, so it is gone before the
    // ports folder, the state and the simulator are destroyed.
    PortsHome home_;
    TempDir state_;
    SimulatedDisplay sim_;
};

// Follows one agent from start to stop through the datagrams it sends. The socket is bound before
// the agent starts, otherwise its first message would have nowhere to go.
TEST_F(AgentServiceTest, TellsTheServiceManagerWhenReadyWhatItShowsAndWhenItStops) {
    NotifySocket manager;
    ASSERT_TRUE(manager.Bound());
    AgentProcess agent(Args(), {manager.Env()});
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    // The message found is also searched for STATUS, so both have to come in the same datagram.
    const std::string ready = manager.WaitFor("READY=1");
    EXPECT_NE(ready.find("STATUS=route : rien d'affiché"), std::string::npos) << ready;
    // Ready means serving: the ready file's address answers.
    std::ifstream file(agent.ReadyFile());
    // getline takes off the line end, so the whole line must be the URL, final slash included. The
    // agent was given port 0, so the number compared is the one the system chose.
    std::string url;
    std::getline(file, url);
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(agent.Port()) + "/");

    auto c = agent.Client();
    // With ?wait=10 the answer is held until the set is settled or ten seconds pass; the status
    // that follows is then waited for apart, as it travels on another socket.
    ASSERT_TRUE(c.Post("/api/v1/displays/route/price-sets?wait=10",
                       R"({"prices":{"sp98":"1,899"}})", "application/json"));
    EXPECT_NE(manager.WaitFor("STATUS=route : à jour"), "");

    // Stop() returns once the process has ended, so its standard error is complete and any last
    // datagram is already queued: two seconds are ample for the next check.
    const ToolRun end = agent.Stop(SIGTERM);
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_NE(manager.WaitFor("STOPPING=1", 2s), "");
    // A program that waits for the ready file must not find the address of an agent that has gone.
    // The agent object still holds its folder here, so it is the agent that took the file away.
    EXPECT_FALSE(std::filesystem::exists(agent.ReadyFile()));
    // The log says what happened in French, not in the journal's codes.
    EXPECT_NE(end.err.find("jeu 1 affiché (l'afficheur a accepté les prix"), std::string::npos) << end.err;
    // "applied" is the state's name in the API; finding it in the log would mean a code got
    // through untranslated.
    EXPECT_EQ(end.err.find("applied"), std::string::npos) << end.err;
}

TEST_F(AgentServiceTest, TheStatusSaysWhetherTheBrokerCanBeReached) {
    // A port bound and not listening: each attempt is refused at once.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, so bind takes any free port and getsockname writes its number back into
    // `a`, in network order; hence the ntohs when the URL is built.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const std::string password = (state_.Path() / "st-s.password").string();
    // The unnamed stream closes at the end of the statement, so the password is on disk before the
    // mode changes and the agent starts.
    std::ofstream(password) << "pw-st-s\n";
    ::chmod(password.c_str(), 0600);

    NotifySocket manager;
    ASSERT_TRUE(manager.Bound());
    // `held` stays open until the agent has stopped: closed sooner, the port could go to another
    // process that does listen, and the refusals would end.
    AgentProcess agent(
        Args({"--mqtt-url", "mqtt://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "--station",
              "st-s", "--mqtt-username", "st-s", "--mqtt-password-file", password}),
        {manager.Env()});
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    // The text looked for stops at the opening bracket, which leaves the reason that follows free
    // to differ.
    const std::string down = manager.WaitFor("STATUS=route : rien d'affiché ; MQTT : déconnecté (");
    EXPECT_NE(down, "") << agent.Err();
    // An agent that has not reached its broker must still stop cleanly.
    EXPECT_EQ(agent.Stop(SIGTERM).status, 0);
    ::close(held);
}

TEST_F(AgentServiceTest, EachStopSignalIsNamedInFrench) {
    const std::vector<std::pair<int, std::string>> cases{
        {SIGTERM, "arrêt : demandé par le système (SIGTERM)"},
        {SIGINT, "arrêt : interrompu au clavier (SIGINT)"},
        {SIGHUP, "arrêt : le terminal s'est fermé (SIGHUP)"},
    };
    for (const auto& [sig, says] : cases) {
        // A new agent for each signal, on the same state folder. Stop() waits for the end of one
        // before the next round starts, so two never share that folder.
        AgentProcess agent(Args());
        ASSERT_TRUE(agent.Listening()) << agent.Err();
        const ToolRun end = agent.Stop(sig);
        EXPECT_EQ(end.status, 0) << says;
        EXPECT_NE(end.err.find(says), std::string::npos) << end.err;
        // No word of the system's own (strsignal's "Terminated", "Hangup").
        for (const char* english : {"Terminated", "Interrupt", "Hangup"})
            EXPECT_EQ(end.err.find(english), std::string::npos) << end.err;
    }
}

// No fixture and no simulator: com3 is linked to nothing, and the agent is expected to end on its
// journal with status 1.
TEST(AgentLog, EachLineCarriesItsLevelForTheJournalOrInWords) {
    TempDir dir;
    // A journal that cannot be opened (a folder in its place): the agent
    // names its display, then says so as an error.
    std::filesystem::create_directories(dir.Path() / "state" / "journal.sqlite");
    // The program comes first in the list because env(1) is what gets run: it takes the NAME=value
    // words, then the command, then that command's arguments.
    const std::vector<std::string> args{
        TOTEM_AGENT, "--listen",  "127.0.0.1:0", "--state-dir", (dir.Path() / "state").string(),
        "--display", "route=com3"};
    for (const bool journal : {true, false}) {
        const auto errPath = dir.Path() / (journal ? "journal.err" : "terminal.err");
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // JOURNAL_STREAM holds "device:inode". With device 2049 and inode 77, the first round says
        // 2049:77, which is the error file itself; the second says 2049:78, another file, so the
        // agent must write as to a terminal.
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        // JOURNAL_STREAM names the stream only when it is this very file.
        std::vector<std::string> env{"JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                                     std::to_string(journal ? st.st_ino : st.st_ino + 1)};
        env.insert(env.end(), args.begin(), args.end());
        ToolIo io;
        // Standard error goes straight to the file whose inode was named, so the log is read back
        // from that file and not from the run's result.
        io.stderrFd = fd;
        const ToolRun r = RunTool("/usr/bin/env", env, io);
        ::close(fd);
        EXPECT_EQ(r.status, 1);
        const std::string err = Slurp(errPath);
        if (journal) {
            // The number in angle brackets is the syslog priority the journal reads: 6 for
            // information, 3 for an error. The line end before <3> makes sure it opens a line of
            // its own.
            EXPECT_NE(err.find("<6>afficheur route sur com3"), std::string::npos) << err;
            EXPECT_NE(err.find("\n<3>"), std::string::npos) << err;
            EXPECT_EQ(err.find("totem-agent :"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("totem-agent : afficheur route sur com3"), std::string::npos);
            EXPECT_NE(err.find("totem-agent : erreur : "), std::string::npos) << err;
        }
    }
}

// Both kinds of path must end the agent with status 2, the status for refused settings. The agent
// is run as a bare Tool since it is not expected to serve.
TEST_F(AgentServiceTest, ATokenFileThatIsNotARegularFileIsRefusedAtOnce) {
    const auto fifo = state_.Path() / "token.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir((state_.Path() / "token.dir").c_str(), 0700);
    for (const auto& path : {fifo, state_.Path() / "token.dir"}) {
        // Opened, a FIFO would wait for a writer for ever.
        Tool tool(TOTEM_AGENT, Args({"--listen", "127.0.0.2:0", "--token-file", path.string()}));
        // WNOWAIT looks without collecting the process, which leaves its status for Wait(). si_pid
        // starts at 0 and stays so while the agent runs.
        const bool ended = Eventually(
            [&] {
                siginfo_t info{};
                waitid(P_PID, static_cast<id_t>(tool.Pid()), &info, WEXITED | WNOHANG | WNOWAIT);
                return info.si_pid != 0;
            },
            5s);
        // An agent stuck on the FIFO would make Wait() block as well, so it is killed first; the
        // check on `ended` then fails the test instead of hanging it.
        if (!ended) ::kill(tool.Pid(), SIGKILL);
        const ToolRun r = tool.Wait();
        EXPECT_TRUE(ended) << path;
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("fichier ordinaire"), std::string::npos) << r.err;
    }
}

// Three requests per path: a foreign Host, the right Host with a foreign Origin, and the right
// Host alone. The last one's 200 shows that the headers, not the path, caused the two refusals.
TEST_F(AgentServiceTest, WithoutATokenEveryPathAnswersOnlyTheLocalAddress) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    const std::string local = "127.0.0.1:" + std::to_string(agent.Port());
    for (const std::string path : {"/", "/app.js", "/metrics", "/healthz", "/api/v1/displays"}) {
        // A name of another site's, pointed at 127.0.0.1 (DNS rebinding).
        const std::string foreign = Get(agent.Port(), path, "Host: pirate.example\r\n");
        EXPECT_EQ(Status(foreign), 403) << path;
        EXPECT_NE(BodyOf(foreign).find("foreign_page"), std::string::npos) << path;
        const std::string sent =
            Get(agent.Port(), path, "Host: " + local + "\r\nOrigin: http://pirate.example\r\n");
        EXPECT_EQ(Status(sent), 403) << path;
        EXPECT_EQ(Status(Get(agent.Port(), path, "Host: " + local + "\r\n")), 200) << path;
    }
}

TEST_F(AgentServiceTest, BeyondLoopbackMetricsWantTheTokenAndThePageDoesNot) {
    const auto token = state_.Path() / "token";
    const std::string secret = "c2AipcX7NAPbn1XxNIFhsc86HLG7lt";
    // The file ends with a line break and the header below does not: the token is read without it.
    // The mode matters too, as a token file open to others is refused at start.
    WriteFile(token, secret + "\n", 0600);
    AgentProcess agent(Args({"--listen", "127.0.0.2:0", "--token-file", token.string()}));
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    auto c = agent.Client();
    auto metrics = c.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 401);
    EXPECT_EQ(metrics->get_header_value("WWW-Authenticate"), "Bearer");
    EXPECT_EQ(c.Get("/metrics", {{"Authorization", "Bearer " + secret}})->status, 200);
    // A name on the station's network, not loopback: the page is served.
    auto page = c.Get("/", {{"Host", "station.lan:8421"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Like the page, the health check answers without the token.
    EXPECT_EQ(c.Get("/healthz")->status, 200);
}

TEST_F(AgentServiceTest, MetricsHaveEverySeriesFromTheStartAndPassPromtool) {
    AgentProcess agent(Args());
    ASSERT_TRUE(agent.Listening()) << agent.Err();
    auto r = agent.Client().Get("/metrics");
    ASSERT_TRUE(r);
    const std::string& m = r->body;
    // Fragments that end in a value and a line break pin that value: counters stand at 0 before
    // any exchange. Those cut after the name, such as process_open_fds, have values that vary from
    // run to run.
    for (const std::string series : {
             "totem_build_info{version=\"",
             "totem_exchanges_total{display=\"route\",result=\"acknowledged\","
             "diagnosis=\"acknowledged\"} 0\n",
             "totem_exchanges_total{display=\"route\",result=\"not_acknowledged\","
             "diagnosis=\"no_answer_to_enq\"} 0\n",
             "totem_exchanges_total{display=\"route\",result=\"port_unavailable\","
             "diagnosis=\"port_in_use\"} 0\n",
             "totem_exchange_duration_seconds_bucket{display=\"route\",le=\"+Inf\"} 0\n",
             "totem_exchange_duration_seconds_count{display=\"route\"} 0\n",
             "totem_last_acknowledged_timestamp_seconds{display=\"route\"} 0.000\n",
             "totem_pending_sets{display=\"route\"} 0\n",
             "totem_journal_writable 1\n",
             "process_resident_memory_bytes ",
             "process_start_time_seconds ",
             "process_open_fds ",
             "process_cpu_seconds_total ",
         })
        EXPECT_NE(m.find(series), std::string::npos) << series;

    // After one exchange, it is counted once, in the histogram too.
    ASSERT_TRUE(agent.Client().Post("/api/v1/displays/route/price-sets?wait=10",
                                    R"({"prices":{"sp98":"1,899"}})", "application/json"));
    // Read after the waiting POST has answered, so the exchange is over and counted.
    const std::string after = agent.Client().Get("/metrics")->body;
    EXPECT_NE(after.find("totem_exchange_duration_seconds_count{display=\"route\"} 1\n"),
              std::string::npos);
    // Histogram buckets are cumulative: an exchange of 0.3 s counts under le="5" and again under
    // every larger bound, +Inf included.
    EXPECT_NE(after.find("totem_exchange_duration_seconds_bucket{display=\"route\",le=\"5\"} 1\n"),
              std::string::npos);

    // GTEST_SKIP returns from the test, so it stands after the checks that need no promtool: those
    // have run even where the tool is absent.
    if (std::string(TOTEM_PROMTOOL).empty()) GTEST_SKIP() << "promtool is not installed";
    const auto file = state_.Path() / "metrics.txt";
    std::ofstream(file) << after;
    // A shell is needed for the redirection, as promtool reads the metrics from its standard
    // input.
    const ToolRun lint = RunTool(
        "/bin/sh", {"-c", std::string(TOTEM_PROMTOOL) + " check metrics < " + file.string()});
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    // Remarks on names or types are printed too, so silence on both outputs is asked for besides
    // the status.
    EXPECT_EQ(lint.out + lint.err, "");
}

}  // namespace
}  // namespace totem::testing
