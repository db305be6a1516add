// The tools' command lines as they are read: values checked at the border,
// and what totem-send --list-ports tells about adapters.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/send/list_ports.h"
#include "app/send/system_ports.h"
#include "ports_home.h"
#include "sim/sim_options.h"

namespace totem {
namespace {

using sim::Reply;

struct SimCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // a part of the message; "" when the line is taken
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in SimCase's namespace.
// Without it a failure would show the parameter in a generic form instead of its name.
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class SimOptionsRefused : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimOptionsRefused, NameTheOptionAndTheValue) {
    const auto parsed = sim::ParseSimOptions(GetParam().args);
    EXPECT_FALSE(parsed.options);
    // An empty text is found in any message, so each case has to give a part that tells its own
    // error apart.
    EXPECT_NE(parsed.error.find(GetParam().error), std::string::npos) << parsed.error;
}

// The values sit at the edges: 60001 is one millisecond over a minute, 99999999999999999999 does
// not fit in 64 bits and must not wrap to a small delay, and 100 in hex is 256, one more than a
// byte holds. In "1G" the first digit is good, so reading must not stop there and accept 1. The
// names become part of the test names, so they hold letters and digits only and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimOptionsRefused,
    ::testing::Values(
        SimCase{"DelayNotANumber",
                {"--delay", "abc"},
                "--delay : « abc » n'est pas un nombre de millisecondes"},
        SimCase{"DelayNegative", {"--delay=-1"}, "--delay : « -1 » n'est pas un nombre"},
        SimCase{"DelayOverAMinute", {"--delay", "60001"}, "--delay : « 60001 » dépasse"},
        SimCase{"DelayHuge", {"--delay", "99999999999999999999"}, "--delay : « 9999"},
        SimCase{"ReplyByteNotHex", {"--reply-byte", "1G"}, "--reply-byte : « 1G »"},
        SimCase{"ReplyByteTooBig", {"--reply-byte", "100"}, "--reply-byte : « 100 »"},
        SimCase{"ReplyByteWithPrefix", {"--reply-byte", "0x15"}, "« 0x15 »"},
        SimCase{"AsNotAComName", {"--as", "com0"}, "--as : « com0 » n'est pas un nom"},
        SimCase{"AsWithoutValue", {"--as"}, "--as : valeur manquante"},
        SimCase{"Operand", {"--silence", "com1"}, "argument en trop : « com1 »"}),
    [](const auto& info) { return std::string(info.param.name); });

// One delay applies to every scripted reply: 320 ms goes to the answer to ENQ and to both Nak
// replies to blocks, although --del comes before --nak-tw on the line.
TEST(SimOptions, AbbreviationsAndInlineValuesReadAsTheFullForm) {
    const auto parsed = sim::ParseSimOptions({"--del=320", "--nak-tw", "--as", "com12"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const sim::Script& s = parsed.options->script;
    EXPECT_EQ(s.toEnq.kind, Reply::Normal);
    EXPECT_EQ(s.toEnq.delayMs, 320u);
    ASSERT_EQ(s.toBlocks.size(), 2u);
    for (const auto& r : s.toBlocks) {
        EXPECT_EQ(r.kind, Reply::Nak);
        EXPECT_EQ(r.delayMs, 320u);
    }
    EXPECT_EQ(parsed.options->alias, "com12");

    // Hex digits are taken in either case: fF is 255. Unlike the option above, this one scripts a
    // single block reply.
    const auto byte = sim::ParseSimOptions({"--reply-byte", "fF"});
    ASSERT_TRUE(byte.options) << byte.error;
    ASSERT_EQ(byte.options->script.toBlocks.size(), 1u);
    EXPECT_EQ(byte.options->script.toBlocks[0].kind, Reply::Byte);
    EXPECT_EQ(byte.options->script.toBlocks[0].byte, 0xFF);
}

TEST(ListPorts, OffersToLinkAnAdapterToTheFirstFreeNameInACommandSafeToPaste) {
    testing::PortsHome home;
    testing::TempDir byId;
    // With com1 and com2 taken, the first free name is com3.
    for (const char* n : {"com1", "com2"}) home.Link(n, "/dev/null");
    const std::string adapter = "usb-Odd_'Name'_$(x)-if00-port0";
    // The link leads nowhere in this folder; the report shows its text as stored, so no adapter is
    // needed.
    std::filesystem::create_symlink("../../ttyUSB0", byId.Path() / adapter);
    const std::string out = DescribePorts(home.Folder().string(), byId.Path().string());
    const std::string f = home.Folder().string();
    // Inside single quotes the shell leaves $(x) alone, but a quote in the name would end the
    // quoting. Each one is therefore written as '\'' : close, an escaped quote, open again. The
    // adapter's own line above the command shows the name unquoted.
    const std::string expected = "  " + adapter + " → ../../ttyUSB0\n" +
                                 "    pour l'ouvrir comme com3 : mkdir -p '" + f +
                                 "' && ln -sfn '" + byId.Path().string() +
                                 "/usb-Odd_'\\''Name'\\''_$(x)-if00-port0' '" + f + "/com3'\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

// Windows lists its ports in the registry's order; the report goes by
// number and gives for each the name --port takes.
TEST(ListPorts, WindowsPortsByNumberWithTheNameToGive) {
    const std::string out = FormatSystemPorts({
        {"COM10", "\\Device\\VCP0", "USB-SERIAL CH340 (COM10)"},
        {"CNCA0", "\\Device\\com0com10", ""},
        {"COM2", "\\Device\\Serial1", ""},
        {"COM1", "\\Device\\Serial0", "Port de communication (COM1)"},
    });
    EXPECT_EQ(out,
              "Ports série de ce PC :\n"
              "  com1    \\\\.\\COM1    Port de communication (COM1)\n"
              "  com2    \\\\.\\COM2    \\Device\\Serial1\n"
              "  com10   \\\\.\\COM10   USB-SERIAL CH340 (COM10)\n"
              "  \\\\.\\CNCA0 \\\\.\\CNCA0   \\Device\\com0com10\n");
    EXPECT_EQ(FormatSystemPorts({}), "Aucun port série sur ce PC.\n");
}

}  // namespace
}  // namespace totem
