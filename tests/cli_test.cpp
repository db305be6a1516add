// totem-send as a script sees it: its output, its messages and its status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "link/comm_port.h"
#include "sim_fixture.h"

extern char** environ;

namespace totem {
namespace {

using sim::Reply;
using testing::PortsHome;
using testing::SimulatedDisplay;

struct SendRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::filesystem::path& p) {
    std::ostringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
}

SendRun Send(const std::vector<std::string>& args) {
    testing::TempDir dir;
    const auto out = dir.Path() / "out", err = dir.Path() / "err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{TOTEM_SEND};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    SendRun r;
    pid_t pid = 0;
    if (posix_spawn(&pid, TOTEM_SEND, &files, nullptr, argv.data(), environ) == 0) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

const std::string kTestPayload = "81,11172,22213,33334,44465,55596,666";

struct CliCase {
    const char* name;
    sim::Script script;
    std::vector<std::string> args;
    int status;
    std::string out;     // exact
    std::string errHas;  // a part of stderr ("" for an empty stderr)
    bool displaySawAnything;
};

// Test names already say which case failed; no byte dumps.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

std::vector<CliCase> Cases() {
    const std::string tooLong(45, '1');
    return {
        {"TestPrices", {}, {"--test-prices"}, 0, kTestPayload + "\nOK\n", "", true},
        {"OnlyNamedPrices", {}, {"--sp98", "1,5", "--go=1,66"}, 0, "81,531,66\nOK\n", "", true},
        {"NamedOverridesTestPrice",
         {},
         {"--test-prices", "--go", "9,999"},
         0,
         "81,11172,22213,33339,99965,55596,666\nOK\n",
         "",
         true},
        {"NothingNamedSendsTheEmptyPayload", {}, {}, 0, "\nOK\n", "", true},
        {"DisplaySilent",
         {{Reply::Silence}, {}},
         {"--test-prices"},
         1,
         kTestPayload + "\nko\n",
         "n'a pas accepté",
         true},
        {"DisplayRefusesTwice",
         {{}, {{Reply::Nak}, {Reply::Nak}}},
         {"--sp98", "1,1"},
         1,
         "81,1\nko\n",
         "n'a pas accepté",
         true},
        {"PortNotFound",
         {},
         {"--port", "com200", "--test-prices"},
         1,
         kTestPayload + "\nko\n",
         "com200 : port introuvable",
         false},
        {"NotASerialPort",
         {},
         {"--port", "/dev/null"},
         1,
         "\nko\n",
         "ce n'est pas un port série",
         false},
        {"PayloadTooLong", {}, {"--sp98", tooLong}, 2, "", "46 octets", false},
        {"OutsideWindows1252",
         {},
         {"--gpl", "1,5ĉ"},
         2,
         "",
         "GPL contient un caractère hors de Windows-1252",
         false},
        {"NotSevenBit", {}, {"--gpl", "1,5é"}, 2, "", "7 bits", false},
        {"UnknownOption",
         {},
         {"--test-prices", "--diesel", "1"},
         2,
         "",
         "option inconnue : --diesel",
         false},
        {"MissingValue", {}, {"--sp98"}, 2, "", "il manque le prix après --sp98", false},
        {"FlagWithValue", {}, {"--trace=yes"}, 2, "", "ne prend pas de valeur", false},
    };
}

class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, OutputMessageAndStatus) {
    const CliCase& c = GetParam();
    SimulatedDisplay display(c.script);
    ASSERT_TRUE(display.Started());
    PortsHome home;
    home.Link("com1", display.DevicePath());
    const SendRun r = Send(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (c.errHas.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(!display.ReceivedBytes().empty(), c.displaySawAnything);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cli, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(CliPort, ADevicePathOfAnyLengthIsOpenedAsGiven) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    PortsHome home;
    const auto longName = home.Folder() / std::string(120, 'p');
    std::filesystem::create_symlink(display.DevicePath(), longName);
    const SendRun r = Send({"--port", longName.string(), "--sp95", "2,0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(display.Accepted(), std::vector<std::string>{"72,0"});
}

TEST(CliPort, APortInUseIsSaidSo) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    CommHandle held = OpenCommPort(display.DevicePath(), 1200, 7, kEvenParity, kOneStopBit,
                                   kReadReturnsAtOnce, 0, 0, 0, 0);
    ASSERT_NE(held, nullptr);
    const SendRun r = Send({"--port", display.DevicePath()});
    held.reset();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("port occupé"), std::string::npos) << r.err;
}

TEST(CliTrace, ShowsEachByteWithItsTime) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    const SendRun r = Send({"--port", display.DevicePath(), "--sp98", "1,111", "--trace"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "81,111\nOK\n");
    std::istringstream lines(r.err);
    std::vector<std::string> tails;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_GT(line.size(), 8u) << line;
        EXPECT_NE(line.find(" ms "), std::string::npos) << line;
        tails.push_back(line.substr(line.find(" ms ") + 4));
    }
    EXPECT_EQ(tails,
              (std::vector<std::string>{"→ ENQ", "← ACK", "→ bloc 02 33 30 38 31 2C 31 31 31 03",
                                        "→ BCC 14", "← ACK", "→ EOT"}));
}

}  // namespace
}  // namespace totem
