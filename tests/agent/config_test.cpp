// The settings file and the values of the command line.
#include "agent/config.h"
#include "platform/state_dir.h"

#include <gtest/gtest.h>

namespace totem::agent {
namespace {

// The refusal, or "" when the text is taken.
std::string Refusal(std::string_view text, AgentConfig& c) {
    // "agent.toml" is just the name that refusals start with: the text comes from memory and no
    // such file is opened here.
    const auto r = ParseConfigText(text, "agent.toml", c);
    if (!r) return platform::Said(r.error());
    // Reached on success alone, so a refused text leaves the caller's settings as they were.
    c = *r;
    return std::string();
}

// The numbers given here all differ from the defaults checked in the next test, so a key that was
// read but dropped would show.
TEST(ConfigFile, ReadsEveryKey) {
    AgentConfig c;
    const std::string e = Refusal(R"(
listen = "127.0.0.2:9000"
state_dir = "/var/lib/totem"
token_file = "/etc/totem/token"
refresh_minutes = 0
journal_keep_days = 30
station_name = "Relais des Tilleuls – Saint-Étienne"
[[display]]
id = "route"
port = "com2"
[[display]]
id = "entree-2"
port = "/dev/ttyUSB0"
price_pattern = "^[0-9]\\.[0-9]{2}$"
[declaration]
pdv_id = 75001001
source = "/var/lib/totem/instantane.zip"
[competitors]
pdv_ids = ["75001002"]
[guard]
min = 0.9
max = 2
max_move = 7.5
max_gap_to_median = 12
)",
                                  c);
    // Stops the test on a refusal, since c would then hold no displays or declaration to look
    // into.
    ASSERT_EQ(e, "");
    EXPECT_EQ(c.listen, "127.0.0.2:9000");
    EXPECT_EQ(c.stateDir, "/var/lib/totem");
    EXPECT_EQ(c.tokenFile, "/etc/totem/token");
    // Zero is the lowest value taken; -1 is among the refusals below.
    EXPECT_EQ(c.refreshMinutes, 0);
    EXPECT_EQ(c.journalKeepDays, 30);
    EXPECT_EQ(c.stationName, "Relais des Tilleuls – Saint-Étienne");
    // Has to be an ASSERT: the indexing that follows would read past the end of a shorter list.
    ASSERT_EQ(c.displays.size(), 2u);
    EXPECT_EQ(c.displays[0].id, "route");
    EXPECT_EQ(c.displays[0].port, "com2");
    // The first display gives no price_pattern, so it gets the default: one digit, a comma and
    // three digits, as in "1,899".
    EXPECT_EQ(c.displays[0].pricePattern, "^[0-9],[0-9]{3}$");
    // The raw string hands TOML two backslashes, which its quoted string reduces to one; the C++
    // literal here also stands for a single one, so the pattern matches a price such as 1.89.
    EXPECT_EQ(c.displays[1].pricePattern, "^[0-9]\\.[0-9]{2}$");
    ASSERT_TRUE(c.declaration);
    // Written as a bare integer in the file, the id comes back as text.
    EXPECT_EQ(c.declaration->pdvId, "75001001");
    // No period is given in [declaration], so this is its default.
    EXPECT_EQ(c.declaration->period, std::chrono::minutes(10));
    ASSERT_TRUE(c.declaration->competitors);
    EXPECT_EQ(c.declaration->competitors->pdvIds, std::vector<std::string>{"75001002"});
    // The competitors' figures count what the guard lets through.
    EXPECT_EQ(c.declaration->competitors->band.low, 900);
    // The band counts in thousandths of a euro, so max = 2 becomes 2000, while the guard holds the
    // same limit in millionths.
    EXPECT_EQ(c.declaration->competitors->band.high, 2000);
    // Euros per litre become micros: 0.9 × 1,000,000 = 900,000.
    EXPECT_EQ(c.guard.minMicros, 900'000);
    EXPECT_EQ(c.guard.maxMicros, 2'000'000);
    // Percentages become basis points, a hundredth of a percent each: 7.5 × 100 = 750.
    EXPECT_EQ(c.guard.maxMoveBasisPoints, 750);
    EXPECT_EQ(c.guard.maxGapToMedianBasisPoints, 1200);
}

// An empty text is a valid file, not a refusal. It leaves the declaration unset rather than
// present with empty fields.
TEST(ConfigFile, AnEmptyFileKeepsTheDefaults) {
    AgentConfig c;
    EXPECT_EQ(Refusal("", c), "");
    EXPECT_EQ(c.listen, "127.0.0.1:8421");
    EXPECT_EQ(c.refreshMinutes, 15);
    EXPECT_EQ(c.journalKeepDays, 400);
    EXPECT_EQ(c.stationName, "");
    EXPECT_TRUE(c.displays.empty());
    EXPECT_FALSE(c.declaration);
    EXPECT_EQ(c.guard.minMicros, 500'000);
    EXPECT_EQ(c.guard.maxMicros, 3'500'000);
    EXPECT_EQ(c.guard.maxMoveBasisPoints, 800);
    EXPECT_EQ(c.guard.maxGapToMedianBasisPoints, 1000);
}

// Fifty thousand nested groups: what once overflowed the stack.
const std::string kDeepPattern = "[[display]]\nid = \"a\"\nport = \"com1\"\nprice_pattern = \"" +
                                 std::string(50'000, '(') + std::string(50'000, ')') + "\"\n";

// One character over the limit of 80 that the refusal states.
const std::string kLongName = "station_name = \"" + std::string(81, 'a') + "\"\n";

// A fault in one key is reported at that key's line. One that concerns a whole section, such as a
// missing port or a min above max, is reported at the section's header, and an id used twice
// carries no line at all.
TEST(ConfigFile, ARefusalNamesTheLineAndTheReason) {
    // The pairs hold bare pointers, which stay valid because the two long texts are constants of
    // the namespace and outlive the table.
    const std::vector<std::pair<const char*, const char*>> bad{
        {"listen = \"127.0.0.1:8421\"\nlisten = 3\n", "agent.toml:2:"},
        {"\n\nrefesh_minutes = 5\n", "agent.toml:3: clé inconnue « refesh_minutes »"},
        {"refresh_minutes = \"15\"\n", "agent.toml:1: « refresh_minutes »"},
        {"refresh_minutes = -1\n", "agent.toml:1: « refresh_minutes »"},
        {"journal_keep_days = 36501\n", "agent.toml:1: « journal_keep_days »"},
        {"journal_keep_days = 1.5\n", "agent.toml:1: « journal_keep_days »"},
        {"listen = 8421\n", "agent.toml:1: « listen » doit être un texte"},
        {"[declaration]\npdv_id = 1\nsource = \"ftp://x/y\"\n", "agent.toml:3: « source »"},
        {"[competitors]\nmax = 3\n",
         "agent.toml:1: [competitors] demande une section [declaration]"},
        {"[declaration]\npdv_id = 1\nsource = \"/f.zip\"\n[competitors]\nmax = 0\n",
         "agent.toml:5: « max »"},
        {"listen = \"localhost:8421\"\n", "agent.toml:1: adresse d'écoute invalide"},
        {"listen = \"127.0.0.1:70000\"\n", "agent.toml:1: adresse d'écoute invalide"},
        {"[[display]]\nid = \"a\"\nport = \"com1\"\nspeed = 9600\n",
         "agent.toml:4: clé inconnue « speed » dans [[display]]"},
        {"[[display]]\nid = \"a\"\n", "agent.toml:1: un [[display]] demande « id » et « port »"},
        {"[[display]]\nid = \"a b\"\nport = \"com1\"\n",
         "agent.toml:1: identifiant d'afficheur invalide « a b »"},
        {"[[display]]\nid = \"a\"\nport = \"com1\"\nprice_pattern = \"([0-9]\"\n",
         "agent.toml:4: motif de prix invalide"},
        {kDeepPattern.c_str(), "agent.toml:4: motif de prix trop long"},
        {"[[display]]\nid = \"a\"\nport = \"com1\"\n[[display]]\nid = \"a\"\nport = \"com2\"\n",
         "agent.toml: afficheur « a » déclaré deux fois"},
        {"display = \"a\"\n", "agent.toml:1: « display » doit être une liste"},
        {"station_name = 3\n", "agent.toml:1: « station_name » doit être un texte"},
        {"\nstation_name = \"\"\n", "agent.toml:2: « station_name » doit être un texte de 1 à 80"},
        {"station_name = \"  \"\n", "agent.toml:1: « station_name »"},
        {"station_name = \"Relais\\u0007\"\n", "agent.toml:1: « station_name »"},
        {"station_name = \"Relais\\nbis\"\n", "agent.toml:1: « station_name »"},
        {kLongName.c_str(), "agent.toml:1: « station_name »"},
        {"[guard]\nmin = \"0,5\"\n",
         "agent.toml:2: « min » dans [guard] doit être un prix en €/L de 0,001 à 999"},
        {"[guard]\nmax_move = 0\n",
         "agent.toml:2: « max_move » dans [guard] doit être une part en % de 0,01 à 100"},
        {"[guard]\nmin = 2\nmax = 1.5\n",
         "agent.toml:1: dans [guard], « min » doit être inférieur à « max »"},
        {"[guard]\nmedian = 10\n", "agent.toml:2: clé inconnue « median » dans [guard]"},
        {"guard = 8\n", "agent.toml:1: « guard » doit être une table [guard]"},
    };
    for (const auto& [text, start] : bad) {
        // Fresh settings for each text, so no case depends on the one before.
        AgentConfig c;
        const std::string e = Refusal(text, c);
        // rfind from position 0 is a "starts with" test. A text wrongly accepted gives "", which
        // begins with none of these messages, so it fails here too.
        EXPECT_EQ(e.rfind(start, 0), 0u) << text << "→ " << e;
    }
}

TEST(ConfigValues, DisplayOptionListenAndLoopback) {
    const auto d = ParseDisplayOption("caisse=com3");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, "caisse");
    EXPECT_EQ(d->port, "com3");
    // In turn: no equals sign, an empty id, an empty port, and an id with a letter outside ASCII.
    for (const char* bad : {"caisse", "=com3", "caisse=", "é=com1"}) {
        EXPECT_FALSE(ParseDisplayOption(bad)) << bad;
    }
    const auto a = ParseListen("127.0.0.2:0");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "127.0.0.2");
    // Port 0 is accepted as a value, unlike the empty port in the list below.
    EXPECT_EQ(a->port, 0);
    // The host must be four decimal parts from 0 to 255 without leading zeros, so names and IPv6
    // are refused, as are a missing port and one with a letter in it.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":8421", "127.0.0.1:84a1", "::1:8421",
                            "127.0.0:8421", "127.0.0.1.1:8421", "127.0.0.256:8421",
                            "127.0.0.01:8421", "127..0.1:8421", "localhost:8421"}) {
        EXPECT_FALSE(ParseListen(bad)) << bad;
    }
    EXPECT_TRUE(IsTokenFree("127.0.0.1"));
    for (const char* other : {"127.0.0.2", "0.0.0.0", "192.168.1.10", "1.0.0.127"}) {
        EXPECT_FALSE(IsTokenFree(other)) << other;
    }
}

// Where the tools look for the service's journal.
TEST(ConfigValues, TheServicesStateFolderIsItsStateDirElseItsOwn) {
    AgentConfig c;
    EXPECT_EQ(ServiceStateDir(c), "/var/lib/totem");
    c.stateDir = "/srv/totem";
    EXPECT_EQ(ServiceStateDir(c), "/srv/totem");
}

TEST(ConfigValues, StateFolderFromSystemdThenXdgThenHome) {
    // systemd may list several folders separated by colons; the first is taken as it stands, with
    // no "totem" added.
    EXPECT_EQ(platform::DefaultStateDir("/var/lib/totem:/var/lib/other", "/x", "/home/a"),
              "/var/lib/totem");
    EXPECT_EQ(platform::DefaultStateDir(nullptr, "/x/state", "/home/a"), "/x/state/totem");
    // Relative values are passed over, so the choice falls through to the home folder.
    EXPECT_EQ(platform::DefaultStateDir("rel", "rel", "/home/a"), "/home/a/.local/state/totem");
    // With nothing to go on the result is empty, not a path relative to the working directory.
    EXPECT_EQ(platform::DefaultStateDir(nullptr, nullptr, nullptr), "");
}

// A slash is added only where the folder lacks one, and an empty folder gives the bare name, not a
// path at the root.
TEST(StateDir, PathsInItHaveOneSeparatorBetweenFolderAndName) {
    const struct {
        const char* dir;
        const char* name;
        const char* path;
    } cases[] = {
        {"/var/lib/totem", "journal.sqlite", "/var/lib/totem/journal.sqlite"},
        {"/var/lib/totem/", "journal.sqlite", "/var/lib/totem/journal.sqlite"},
        {"/", "journal.sqlite", "/journal.sqlite"},
        {"", "journal.sqlite", "journal.sqlite"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::PathIn(c.dir, c.name), c.path) << c.dir;
}

}  // namespace
}  // namespace totem::agent
