// totem-send as a script sees it: its output, its messages and its status.
#include <gtest/gtest.h>

#include <sstream>

#include "link/comm_port.h"
#include "run_tool.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using sim::Reply;
using testing::PortsHome;
using testing::RunTool;
using testing::SimulatedDisplay;
using testing::ToolRun;

// Runs the tool to its end with its standard streams captured, so a test can compare the status,
// stdout and stderr of one finished run. Tests of the other tools call RunTool directly with their
// own program.
ToolRun Send(const std::vector<std::string>& args) { return RunTool(TOTEM_SEND, args); }

// totem-send keeps its journal in this program's private folders, not in the
// user's; a test's own PortsHome stands in front of these for its length.
const PortsHome kPrivateFolders;

// The payload of --test-prices: one digit for the row, then its price, with nothing between
// entries. It splits as 81,111 72,222 13,333 34,444 65,555 96,666, so --sp98 has digit 8, --sp95
// has 7, --go has 3 and --gpl has 6. NamedOverridesTestPrice changes 34,444 to 39,999 and leaves
// the rest in place.
const std::string kTestPayload = "81,11172,22213,33334,44465,55596,666";

// One run of the tool and what must come of it. Cases() fills the fields by position, so a new
// field or a change of order must be carried through the whole table.
struct CliCase {
    // Also the suffix of the gtest name, so it must be unique and made of ASCII letters, digits
    // and underscores.
    const char* name;
    // What the display answers, first to the ENQ, then to the block. An empty script leaves the
    // simulated display to its default, with which the exchanges here end in OK.
    sim::Script script;
    std::vector<std::string> args;
    int status;
    // The payload is printed before the outcome, so a failed exchange or a port that cannot be had
    // still shows it, followed by "ko". Runs refused with status 2 print nothing here.
    std::string out;     // exact
    std::string errHas;  // a part of stderr ("" for an empty stderr)
    // False for statuses 2 and 3, where the line must stay untouched. True for status 1, since the
    // exchange began before it failed.
    bool displaySawAnything;
};

// Test names already say which case failed; no byte dumps.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Exit codes: 0 acknowledged, 1 not, 2 refused before any port was opened,
// 3 the port could not be had.
std::vector<CliCase> Cases() {
    // 45 digits plus the row digit make 46 bytes, the figure the message must give. --force lifts
    // the format and price-band checks but not this limit, hence the second case with it.
    const std::string tooLong(45, '1');
    return {
        {"TestPrices", {}, {"--test-prices"}, 0, kTestPayload + "\nOK\n", "", true},
        {"OnlyNamedPrices",
         {},
         {"--sp98", "1,500", "--go=1,660"},
         0,
         "81,50031,660\nOK\n",
         "",
         true},
        {"NamedOverridesTestPrice",
         {},
         {"--test-prices", "--go", "9,999", "--force"},  // 9,999: past the guard's band
         0,
         "81,11172,22213,33339,99965,55596,666\nOK\n",
         "",
         true},
        {"EmptyOnPurpose", {}, {"--empty"}, 0, "\nOK\n", "", true},
        {"ShortPortOptionAndDoubleDash",
         {},
         {"-p", "com1", "--gpl", "0,999", "--"},
         0,
         "60,999\nOK\n",
         "",
         true},
        {"DisplaySilent",
         {{Reply::Silence}, {}},
         {"--test-prices"},
         1,
         kTestPayload + "\nko\n",
         "totem-send : l'afficheur ne répond pas",
         true},
        {"DisplayRefusesTwice",
         {{}, {{Reply::Nak}, {Reply::Nak}}},
         {"--sp98", "1,100"},
         1,
         "81,100\nko\n",
         "totem-send : l'afficheur a refusé le bloc deux fois",
         true},
        {"PortNotFound",
         {},
         {"--port", "com200", "--test-prices"},
         3,
         kTestPayload + "\nko\n",
         "com200 : port introuvable",
         false},
        {"NotASerialPort",
         {},
         {"--port=/dev/null", "--empty"},
         3,
         "\nko\n",
         "ce n'est pas un port série",
         false},
        {"NothingToSend", {}, {}, 2, "", "aucun prix donné : utilisez --empty", false},
        // The agent's format check, in the agent's words, before any port is opened.
        {"PriceNotInDisplayFormat",
         {},
         {"--test-prices", "--sp98", "1.859"},
         2,
         "",
         "totem-send : le prix SP98 « 1.859 » n'est pas au format de l'afficheur (1,859 "
         "attendu : un chiffre, une virgule, trois chiffres) ; --force l'envoie tout de même\n",
         false},
        {"ForcedPriceIsSent", {}, {"--sp98", "1.859", "--force"}, 0, "81.859\nOK\n", "", true},
        // The guard against typing errors: nothing shown to compare with, the band alone.
        {"TypingErrorHeldBack",
         {},
         {"--go", "7,915", "--sp95", "0,001", "--sp98", "1,859"},
         2,
         "",
         "totem-send : jeu retenu, à confirmer : SP95 0,001 € : hors de la plage plausible "
         "0,500–3,500 € ; GO 7,915 € : hors de la plage plausible 0,500–3,500 € ; --force "
         "l'envoie tout de même\n",
         false},
        {"TypingErrorForced", {}, {"--go", "7,915", "--force"}, 0, "37,915\nOK\n", "", true},
        {"DisplaysOwnPattern",
         {},
         {"--price-pattern", "^[0-9]\\.[0-9]{3}$", "--sp98", "1.859"},
         0,
         "81.859\nOK\n",
         "",
         true},
        {"PriceNotInDisplaysOwnPattern",
         {},
         {"--price-pattern=^[0-9]\\.[0-9]{3}$", "--go", "1,859"},
         2,
         "",
         "(1.859 attendu : un chiffre, un point, trois chiffres)",
         false},
        {"BadPricePattern",
         {},
         {"--price-pattern", "([0-9]", "--empty"},
         2,
         "",
         "--price-pattern : motif de prix invalide : parenthèses mal appariées",
         false},
        {"EmptyWithPrices", {}, {"--empty", "--go", "1"}, 2, "", "--empty", false},
        {"PayloadTooLong", {}, {"--sp98", tooLong}, 2, "", "46 octets", false},
        {"PayloadTooLongForced", {}, {"--sp98", tooLong, "--force"}, 2, "", "46 octets", false},
        {"OutsideWindows1252",
         {},
         {"--gpl", "1,5ĉ"},
         2,
         "",
         "--gpl : « 1,5ĉ » contient un caractère hors de Windows-1252",
         false},
        {"NotSevenBit", {}, {"--gpl", "1,5é"}, 2, "", "7 bits", false},
        {"NotAPortName", {}, {"-p", "ttyS0", "--empty"}, 2, "", "--port : « ttyS0 »", false},
        {"UnknownOption",
         {},
         {"--test-prices", "--diesel", "1"},
         2,
         "",
         "option inconnue ou ambiguë : --diesel",
         false},
        {"UnknownShortOption", {}, {"-tx", "--empty"}, 2, "", "option inconnue : -x", false},
        {"MissingValue", {}, {"--sp98"}, 2, "", "--sp98 : valeur manquante", false},
        {"FlagWithValue", {}, {"--trace=yes"}, 2, "", "--trace : cette option ne prend pas", false},
        {"StrayOperand",
         {},
         {"--test-prices", "com2"},
         2,
         "",
         "argument en trop : « com2 »",
         false},
        {"OperandAfterDoubleDash", {}, {"--empty", "--", "--go"}, 2, "", "« --go »", false},
    };
}

// Holds no state: every case builds its own display and port folder, so the cases can run in any
// order.
class Cli : public ::testing::TestWithParam<CliCase> {};

// Runs one row of the table against a fresh display, then checks the three things a script sees
// and, on the far side, whether anything was sent.
TEST_P(Cli, OutputMessageAndStatus) {
    const CliCase& c = GetParam();
    SimulatedDisplay display(c.script);
    ASSERT_TRUE(display.Started());
    // Stands in front of kPrivateFolders until the test ends. Its com1 link leads to the display,
    // and cases that give no port reach the display through it; com200 has no link and is not
    // found.
    PortsHome home;
    home.Link("com1", display.DevicePath());
    const ToolRun r = Send(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // An empty errHas needs its own branch: find("") succeeds at position 0 of any string, so the
    // search below would accept whatever was on stderr.
    if (c.errHas.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    // Works in both directions: a refused run that still sent a byte fails, and so does an
    // exchange that never reached the display.
    EXPECT_EQ(!display.ReceivedBytes().empty(), c.displaySawAnything);
}

// Cases() reads kTestPayload, which is defined above it in this same file and is therefore
// initialised first, even if the table is built during static initialisation.
INSTANTIATE_TEST_SUITE_P(Cases, Cli, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The port is given here as a path, not as a comN name, and reaches the device through a symbolic
// link.
TEST(CliPort, ADevicePathOfAnyLengthIsOpenedAsGiven) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    PortsHome home;
    // 120 characters make a long path yet stay under the usual Linux limit of 255 bytes for one
    // file name, so the link itself can be created.
    const auto longName = home.Folder() / std::string(120, 'p');
    std::filesystem::create_symlink(display.DevicePath(), longName);
    const ToolRun r = Send({"--port", longName.string(), "--sp95", "2,000"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Row digit 7 for SP95, then 2,000.
    EXPECT_EQ(display.Accepted(), std::vector<std::string>{"72,000"});
}

TEST(CliPort, APortInUseIsSaidSo) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    // This process takes the port first. The handle has to stay alive across Send, because holding
    // it is what makes the port busy for the tool.
    CommHandle held = OpenCommPort(display.DevicePath(), 1200, 7, kEvenParity, kOneStopBit,
                                   kReadReturnsAtOnce, 0, 0, 0, 0);
    ASSERT_NE(held, nullptr);
    const ToolRun r = Send({"--port", display.DevicePath(), "--empty"});
    // Released only once the tool has ended; any earlier and the tool could find the port free.
    held.reset();
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("port occupé"), std::string::npos) << r.err;
}

// The times differ from run to run, so each line is only checked for having one, and the exact
// comparison is made on what follows " ms ".
TEST(CliTrace, ShowsEachByteWithItsTime) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    const ToolRun r = Send({"--port", display.DevicePath(), "--sp98", "1,111", "--trace"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "81,111\nOK\n");
    std::istringstream lines(r.err);
    std::vector<std::string> tails;
    for (std::string line; std::getline(lines, line);) {
        // Also protects the substr below: if " ms " is missing, npos + 4 wraps round to 3, which
        // is still inside a line of more than 8 characters, so the test reports the line instead
        // of throwing.
        ASSERT_GT(line.size(), 8u) << line;
        EXPECT_NE(line.find(" ms "), std::string::npos) << line;
        tails.push_back(line.substr(line.find(" ms ") + 4));
    }
    // 38 31 2C 31 31 31 is "81,111" in ASCII, between 02 and 03. The BCC is the XOR of the bytes
    // after 02, with 03 included: 33 and 30 give 03, and carrying on through the payload and 03
    // gives 14.
    EXPECT_EQ(tails,
              (std::vector<std::string>{"→ ENQ", "← ACK", "→ bloc 02 33 30 38 31 2C 31 31 31 03",
                                        "→ BCC 14", "← ACK", "→ EOT"}));
}

}  // namespace
}  // namespace totem

namespace totem {
namespace {

// Each tool names itself and the project's version, and refuses a bad
// option with a message on stderr and status 2.
std::vector<std::string> Programs() {
    // The panel joins the list only in builds that define TOTEM_PANEL, so the tests also compile
    // without it.
    std::vector<std::string> p{TOTEM_SEND, TOTEM_SIM};
#ifdef TOTEM_PANEL
    p.push_back(TOTEM_PANEL);
#endif
    return p;
}

TEST(CliTools, AnswerVersionAndHelpAndRefuseUnknownOptions) {
    for (const std::string& program : Programs()) {
        // The expected name is the executable's own file name, so renaming a program means
        // changing the name it prints too.
        const std::string name = std::filesystem::path(program).filename();
        SCOPED_TRACE(name);
        for (const char* v : {"-V", "--version"}) {
            const ToolRun r = RunTool(program, {v});
            EXPECT_EQ(r.status, 0);
            // TOTEM_VERSION_TEXT has to be a string literal, since it is joined to its neighbours
            // at compile time.
            EXPECT_EQ(r.out, name + " " TOTEM_VERSION_TEXT "\n");
        }
        const ToolRun help = RunTool(program, {"--help"});
        EXPECT_EQ(help.status, 0);
        // rfind from position 0 can only match at the very start, so the help text must begin with
        // the usage line.
        EXPECT_EQ(help.out.rfind("usage : " + name, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
    }
    for (const std::string& program : {std::string(TOTEM_SEND), std::string(TOTEM_SIM)}) {
        const ToolRun r = RunTool(program, {"--bogus"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("option inconnue ou ambiguë : --bogus"), std::string::npos) << r.err;
    }
    // A value of the wrong kind is refused with status 2, just like an unknown option.
    const ToolRun delay = RunTool(TOTEM_SIM, {"--delay", "abc"});
    EXPECT_EQ(delay.status, 2);
    EXPECT_NE(delay.err.find("--delay : « abc » n'est pas un nombre de millisecondes"),
              std::string::npos)
        << delay.err;
}

TEST(CliListPorts, SaysWhatEachNameOpensWithoutOpeningIt) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    PortsHome home;
    home.Link("com1", display.DevicePath());
    home.Link("com2", "/dev/null");
    // A symbolic link may point at nothing, which is how the "absent" state is produced.
    home.Link("com3", "/nonexistent/ttyUSB9");
    home.Link("com4", "/dev/console");
    const ToolRun r = Send({"--list-ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string f = home.Folder().string();
    // Names without a link fall back to /dev/ttyS with the number less one: com5 is ttyS4, com12
    // is ttyS11. Entries that end in " : " stop there because the state of those devices depends
    // on the machine.
    for (const std::string& line : {
             "com1   " + f + "/com1 → " + display.DevicePath() + " : terminal\n",
             "com2   " + f + "/com2 → /dev/null : existe, mais n'est pas un terminal\n",
             "com3   " + f + "/com3 → /nonexistent/ttyUSB9 : absent\n",
             "com4   " + f + "/com4 → /dev/console : ",
             std::string("com5   /dev/ttyS4 : "),
             std::string("com12  /dev/ttyS11 : "),
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    // The machine's console may be a terminal or not (a container's, a
    // chroot's); when it is one, it is named for what it is.
    const std::string console = "com4   " + f + "/com4 → /dev/console : terminal";
    // Checked only where the console is reported as a terminal; elsewhere the prefix tested above
    // is enough.
    if (r.out.find(console) != std::string::npos) {
        EXPECT_NE(r.out.find(console + ", la console du système"), std::string::npos) << r.out;
    }
    // The listing must not send a single byte to a display that is connected.
    EXPECT_TRUE(display.ReceivedBytes().empty());
}

}  // namespace
}  // namespace totem
