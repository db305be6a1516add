// The [declaration] section of agent.toml.
#include "declaration/settings.h"

#include <gtest/gtest.h>

namespace totem::declaration {
namespace {

// Parses the text as a whole agent.toml, then hands one node of it to ParseDeclarationSettings.
// That node belongs to root, so it is valid only while root lives. The file's name is given here
// because the refusals begin with it, followed by the line.
Result<DeclarationSettings> Parse(const std::string& text) {
    const toml::table root = toml::parse(std::string_view(text), std::string("agent.toml"));
    const toml::node* section = root.get("declaration");
    // None of the expected messages begins with these words, so a test text that lacks its section
    // fails visibly. A line such as "declaration = 3" does give a node, and its refusal comes from
    // the parser under test.
    if (section == nullptr) return tl::unexpected(Error{Code::Settings, "no section", {}});
    return ParseDeclarationSettings(*section, "agent.toml");
}

// A grace of 0 is accepted, unlike a period of 0, which is refused further down.
TEST(DeclarationSettings, ReadsEveryKey) {
    const auto s = Parse(R"(
[declaration]
pdv_id = "75001001"
source = "https://example.org/opendata/instantane"
ca_file = "/etc/totem/feed-ca.pem"
period_minutes = 5
grace_minutes = 0
[declaration.mapping]
super = "E10"
go_froid = "gazole"
gpl = ""
)");
    ASSERT_TRUE(s) << s.error().words;
    EXPECT_EQ(s->pdvId, "75001001");
    EXPECT_EQ(s->source, "https://example.org/opendata/instantane");
    EXPECT_EQ(s->caFile, "/etc/totem/feed-ca.pem");
    EXPECT_EQ(s->period, std::chrono::minutes(5));
    EXPECT_EQ(s->grace, std::chrono::minutes(0));
    // Positions that the text does not name keep their default. The same fuel may stand at two
    // positions, as Gazole does here, nullopt marks one without a fuel, and the lower-case
    // "gazole" is understood.
    const FuelMapping expected{Fuel::SP98,   Fuel::SP95,   Fuel::E10,
                               Fuel::Gazole, std::nullopt, Fuel::Gazole};
    EXPECT_EQ(s->mapping, expected);
}

// Only the two required keys are given. The station's number is written without quotes here and
// must come out as the same text as a quoted one.
TEST(DeclarationSettings, TheDefaults) {
    const auto s = Parse("[declaration]\npdv_id = 75001001\nsource = \"/srv/instantane.zip\"\n");
    ASSERT_TRUE(s) << s.error().words;
    EXPECT_EQ(s->pdvId, "75001001");
    EXPECT_EQ(s->period, std::chrono::minutes(10));
    EXPECT_EQ(s->grace, std::chrono::minutes(20));
    EXPECT_EQ(s->mapping, DefaultMapping());
    EXPECT_EQ(s->caFile, "");
}

// Each row pairs a text with the start of the refusal it must get. A missing key is reported at
// the line of the section, as there is no better place; a bad value or an unknown key at its own
// line.
TEST(DeclarationSettings, ARefusalNamesTheLineAndTheReason) {
    const std::string ok = "[declaration]\npdv_id = \"1\"\nsource = \"/srv/f.zip\"\n";
    // The bounds are tried from just outside: 0 for a period of 1 to 1440 minutes, 1441 for the
    // grace. A source must be an absolute path or an http(s) address without a user name. In the
    // mapping the keys are positions and the values fuels, so "gazole" is unknown as a key
    // although it is a valid value.
    const std::vector<std::pair<std::string, std::string>> bad{
        {"[declaration]\nsource = \"/srv/f.zip\"\n",
         "agent.toml:1: [declaration] demande « pdv_id »"},
        {"[declaration]\npdv_id = \"75A\"\nsource = \"/srv/f.zip\"\n", "agent.toml:2: « pdv_id »"},
        {"[declaration]\npdv_id = -3\nsource = \"/srv/f.zip\"\n", "agent.toml:2: « pdv_id »"},
        {"[declaration]\npdv_id = \"1\"\n", "agent.toml:1: [declaration] demande « source »"},
        {"[declaration]\npdv_id = \"1\"\nsource = \"f.zip\"\n", "agent.toml:3: « source » doit"},
        {"[declaration]\npdv_id = \"1\"\nsource = \"ftp://x/f\"\n", "agent.toml:3: « source »"},
        {"[declaration]\npdv_id = \"1\"\nsource = \"https://u@x/f\"\n", "agent.toml:3: « source »"},
        {ok + "perod_minutes = 5\n",
         "agent.toml:4: clé inconnue « perod_minutes » dans [declaration]"},
        {ok + "period_minutes = 0\n",
         "agent.toml:4: « period_minutes » doit être un entier de 1 à 1440"},
        {ok + "grace_minutes = \"20\"\n", "agent.toml:4: « grace_minutes »"},
        {ok + "grace_minutes = 1441\n", "agent.toml:4: « grace_minutes »"},
        {ok + "ca_file = \"ca.pem\"\n", "agent.toml:4: « ca_file » doit être un chemin absolu"},
        {ok + "mapping = \"E10\"\n", "agent.toml:4: « mapping » doit être une table"},
        {ok + "[declaration.mapping]\ngazole = \"GO\"\n",
         "agent.toml:5: clé inconnue « gazole » dans [declaration.mapping]"},
        {ok + "[declaration.mapping]\nsuper = \"E5\"\n", "agent.toml:5: carburant inconnu « E5 »"},
        {ok + "[declaration.mapping]\nsuper = 10\n", "agent.toml:5: « super » doit être un texte"},
        {"declaration = 3\n", "agent.toml:1: « declaration » doit être une table"},
    };
    for (const auto& [text, prefix] : bad) {
        const auto s = Parse(text);
        ASSERT_FALSE(s) << text;
        // Only the beginning is compared, which leaves the rest of the sentence free to change.
        // substr cuts at the end of a shorter message, so that case fails the comparison without
        // throwing.
        EXPECT_EQ(s.error().words.substr(0, prefix.size()), prefix)
            << text << "\n→ " << s.error().words;
    }
}

// The counterpart of Parse for the [competitors] section, with the same rule: the node is used
// while root is alive.
Result<CompetitorSettings> Competitors(const std::string& text) {
    const toml::table root = toml::parse(std::string_view(text), std::string("agent.toml"));
    const toml::node* section = root.get("competitors");
    if (section == nullptr) return tl::unexpected(Error{Code::Settings, "no section", {}});
    return ParseCompetitorSettings(*section, "agent.toml");
}

TEST(CompetitorSettings, KeysDefaultsAndRefusals) {
    // No key is required here, so an empty section is enough to get every default.
    const auto defaults = Competitors("[competitors]\n");
    ASSERT_TRUE(defaults) << defaults.error().words;
    EXPECT_EQ(defaults->radiusKm, 5.0);
    EXPECT_EQ(defaults->max, 10);
    EXPECT_TRUE(defaults->pdvIds.empty());

    const auto all = Competitors(
        "[competitors]\nradius_km = 2.5\nmax = 3\npdv_ids = [\"75001002\", 75001003]\n");
    ASSERT_TRUE(all) << all.error().words;
    EXPECT_EQ(all->radiusKm, 2.5);
    EXPECT_EQ(all->max, 3);
    // Quoted and bare numbers may be mixed in one list; both come out as text, in the order
    // written.
    EXPECT_EQ(all->pdvIds, (std::vector<std::string>{"75001002", "75001003"}));
    // A whole number is accepted where a distance is expected, and converted.
    EXPECT_EQ(Competitors("[competitors]\nradius_km = 12\n")->radiusKm, 12.0);

    const std::vector<std::pair<std::string, std::string>> bad{
        {"[competitors]\nrayon = 5\n", "agent.toml:2: clé inconnue « rayon » dans [competitors]"},
        {"[competitors]\nradius_km = 0\n", "agent.toml:2: « radius_km » doit être une distance"},
        {"[competitors]\nradius_km = 100.5\n", "agent.toml:2: « radius_km »"},
        {"[competitors]\nradius_km = \"5\"\n", "agent.toml:2: « radius_km »"},
        {"[competitors]\nradius_km = nan\n", "agent.toml:2: « radius_km »"},
        {"[competitors]\nmax = 0\n", "agent.toml:2: « max » doit être un entier de 1 à 50"},
        {"[competitors]\nmax = 51\n", "agent.toml:2: « max »"},
        {"[competitors]\npdv_ids = []\n", "agent.toml:2: « pdv_ids » doit être une liste"},
        {"[competitors]\npdv_ids = \"75001002\"\n", "agent.toml:2: « pdv_ids » doit être"},
        {"[competitors]\npdv_ids = [\"75A\"]\n", "agent.toml:2: « pdv_ids » ne contient que"},
        {"[competitors]\npdv_ids = [\"1\",\n  \"1\"]\n",
         "agent.toml:3: la station « 1 » est deux fois dans « pdv_ids »"},
        {"competitors = 3\n", "agent.toml:1: « competitors » doit être une table"},
    };
    for (const auto& [text, prefix] : bad) {
        const auto s = Competitors(text);
        ASSERT_FALSE(s) << text;
        // The code is checked as well as the words, since callers can tell failures apart by it.
        EXPECT_EQ(s.error().code, Code::Settings) << text;
        EXPECT_EQ(s.error().words.substr(0, prefix.size()), prefix)
            << text << "\n→ " << s.error().words;
    }
}

}  // namespace
}  // namespace totem::declaration
