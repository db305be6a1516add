// The inspection report of a generated month: the PDF opens, and its text
// (read back with poppler's pdftotext) lists every set the signs showed, every
// failed exchange, the declaration checks and the journal's state; the CSV
// holds the same rows.
#include "report/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "declaration/paris_time.h"
#include "report/report_facts.h"
#include "report/sign_drawing.h"
#include "tests/report/text_lines.h"

namespace totem::report {
namespace {

using namespace std::chrono;
using declaration::CheckState;
using declaration::FormatParis;

// The parsed time is dereferenced without a check, so the text must be a real date and time in the
// form "2026-12-01 06:00:00".
Instant Paris(const std::string& text) { return *declaration::ParseFeedTime(text); }

// Pads day numbers so they fit both a date and a price's last digits: 5 gives "05", as in
// "2026-12-05" and "0,905". Meant for 0 to 99.
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// December 2026 at a station with two signs: a new set each morning on the
// road sign (some sent twice before the display took them), two on the shop's.
ReportData Month() {
    // The tests below rest on exact numbers from this month: 31 road sets and 2 shop sets, 7
    // failures, 5 checks. Adding or removing one shifts the row numbers and totals they expect.
    ReportData data;
    data.station = "Relais des Essais";
    data.pdvId = "1000001";
    // The period runs from midnight to midnight, Paris time, so its end is the first instant of
    // January. A set or failure with no end of its own is counted up to that instant.
    data.from = Paris("2026-12-01 00:00:00");
    data.to = Paris("2027-01-01 00:00:00");
    data.generatedAt = Paris("2027-01-02 09:15:00");
    data.chain = {std::string(64, 'a'), 4321, true, false, ""};
    data.chain.headHash = "3f9a0c1e5b7d2468ace13579bdf02468ace13579bdf02468ace13579bdf0abcd";

    DisplayReport road;
    road.id = "route";
    road.port = "com1";
    std::int64_t id = 100;
    // Set numbers run from 101 on day 1 to 131 on day 31.
    for (int day = 1; day <= 31; ++day) {
        ShownSet s;
        s.setId = ++id;
        const Instant at = Paris("2026-12-" + Two(day) + " 06:00:00");
        // A set counts as shown from the moment the display took it, not from when it was sent. On
        // days 5, 10, 15, 20, 25 and 30 that is 17 seconds after 06:00:00, the same 17 seconds the
        // failure below gives as the wrong time.
        s.from = at + seconds(day % 5 == 0 ? 17 : 1);
        // Each price carries the day in its digits, so a line of the report can be matched to one
        // set: day 7 gives 1,807, 1,707, 1,607 and 0,907. Index 3 is the GO price, the one the
        // tests look for. The empty strings are products without a price.
        s.prices = {"1," + std::to_string(800 + day),
                    "1," + std::to_string(700 + day),
                    "",
                    "1," + std::to_string(600 + day),
                    "0,9" + Two(day),
                    ""};
        s.origin = day % 7 == 0 ? "mqtt" : "api";
        if (day % 5 == 0) {
            road.failures.push_back({at, s.setId,
                                     "l'afficheur ne répond pas : vérifiez le câble et "
                                     "l'alimentation",
                                     seconds(17)});
        }
        // The previous set ends exactly when this one begins, leaving no gap or overlap. This must
        // come before the push_back, while back() is still the previous set. The last set keeps no
        // end, which means it is still shown when the period closes.
        if (!road.sets.empty()) road.sets.back().to = s.from;
        road.sets.push_back(s);
    }
    // A failure tied to no set and never put right: its wrong time is missing, so it lasts from
    // 23:00 to the period's end, one hour.
    road.failures.push_back({Paris("2026-12-31 23:00:00"), std::nullopt,
                             "l'afficheur a refusé le bloc deux fois", std::nullopt});
    road.shownAtEnd = road.sets.back().prices;
    // One check for each of five states. The first three follow each other without a gap, each
    // beginning when the one before ends; the last two have no end. The E10 line has no product
    // and no shown price, since the sign does not carry that fuel.
    road.checks = {
        {"GO", "Gazole", CheckState::Conforme, "1,601", "1,601", Paris("2026-12-01 06:00:01"),
         Paris("2026-12-12 06:00:01")},
        {"GO", "Gazole", CheckState::EnAttente, "1,612", "1,611", Paris("2026-12-12 06:00:01"),
         Paris("2026-12-12 06:20:01")},
        {"GO", "Gazole", CheckState::Ecart, "1,612", "1,621", Paris("2026-12-12 06:20:01"),
         Paris("2026-12-13 06:00:01")},
        {"SP95", "SP95", CheckState::DeclarationAncienne, "1,731", "1,729",
         Paris("2026-12-31 06:00:01"), std::nullopt},
        {"", "E10", CheckState::NonAffiche, "", "1,819", data.from, std::nullopt},
    };

    DisplayReport shop;
    shop.id = "boutique";
    shop.port = "/dev/ttyUSB0";
    // Both sets have a GO price and nothing else, which is why the tests look for index 3 on
    // either sign. The shop has no failures and no checks.
    shop.sets = {
        {201,
         {"", "", "", "1,649", "", ""},
         Paris("2026-12-03 07:30:00"),
         Paris("2026-12-20 07:30:00"),
         "web"},
        {202, {"", "", "", "1,659", "", ""}, Paris("2026-12-20 07:30:00"), std::nullopt, "web"}};
    shop.shownAtEnd = shop.sets.back().prices;
    data.displays = {road, shop};
    return data;
}

// Each test draws into one file named after the process, so test processes running side by side do
// not overwrite each other. Removing it afterwards is harmless when a test wrote nothing: remove
// just returns false for a missing path.
class Report : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = std::filesystem::path(::testing::TempDir()) /
                 ("rapport-" + std::to_string(getpid()) + ".pdf");
    }
    void TearDown() override { std::filesystem::remove(m_file); }
    // The -layout option keeps a table row's cells on one line of text, which HasLineWith depends
    // on. Call it after the PDF has been rendered.
    std::string Text() {
        return Output(std::string(PDFTOTEXT) + " -layout '" + m_file.string() + "' -");
    }
    std::filesystem::path m_file;
};

TEST_F(Report, AMonthOpensAndListsEverySetShown) {
    const ReportData data = Month();
    const auto written = RenderReportPdf(data, m_file);
    ASSERT_TRUE(written) << platform::Said(written.error());

    const std::string info = Output(std::string(PDFINFO) + " '" + m_file.string() + "'");
    EXPECT_NE(info.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info;
    EXPECT_EQ(info.find("[exit"), std::string::npos) << info;
    const auto pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    // Skips the six characters of "Pages:"; atoi then passes over the blanks before the number.
    // The assertion above must come first, as there is no valid offset when the word is missing.
    EXPECT_GE(std::atoi(info.c_str() + pages + 6), 2) << info;

    const std::string text = Text();
    EXPECT_NE(text.find("Rapport d'affichage des prix"), std::string::npos) << text;
    EXPECT_NE(text.find("Station : Relais des Essais (identifiant national 1000001)"),
              std::string::npos);
    EXPECT_NE(text.find("du 01/12/2026 00:00 au 01/01/2027 00:00"), std::string::npos);
    EXPECT_NE(text.find("Journal vérifié en entier : 4321 lignes ; chaîne de contrôle : vérifiée"),
              std::string::npos);
    EXPECT_NE(text.find(data.chain.headHash), std::string::npos);
    EXPECT_NE(text.find("Afficheur « route » (com1)"), std::string::npos);
    EXPECT_NE(text.find("Afficheur « boutique » (/dev/ttyUSB0)"), std::string::npos);

    // Every set, on one line: from, until, its prices and its number.
    for (const DisplayReport& d : data.displays) {
        for (const ShownSet& s : d.sets) {
            EXPECT_TRUE(HasLineWith(
                text, {FormatParis(s.from), s.to ? FormatParis(*s.to) : "fin de période",
                       s.prices[3], "n° " + std::to_string(s.setId)}))
                << d.id << " set " << s.setId;
        }
    }
    // Every failure, and how long the sign stayed wrong.
    for (const FailedExchange& f : data.displays[0].failures) {
        EXPECT_TRUE(HasLineWith(text, {FormatParis(f.at), f.wrongFor ? "17 s" : "jusqu'à la fin"}))
            << FormatParis(f.at);
    }
    EXPECT_NE(text.find("l'afficheur a refusé le bloc deux fois"), std::string::npos);
    // Six failures of 17 s make 102 s, and the one left open at 23:00 adds 3600 s: 3702 s in all,
    // written as 1 h 01 min with the 42 seconds dropped.
    EXPECT_NE(text.find("afficheur faux pendant 1 h 01 min au total"), std::string::npos) << text;
    // Five checks but two findings: a state such as Conforme is listed in the table without being
    // counted as something wrong.
    EXPECT_NE(text.find("2 constats sur la déclaration"), std::string::npos) << text;
    // The declaration's states, with both prices.
    EXPECT_TRUE(HasLineWith(text, {"GO", "Gazole", "écart", "1,612", "1,621"})) << text;
    EXPECT_TRUE(HasLineWith(text, {"SP95", "déclaration ancienne", "1,731", "1,729"}));
    EXPECT_TRUE(HasLineWith(text, {"E10", "non affiché", "1,819"}));
    EXPECT_NE(text.find("page 2"), std::string::npos);
}

TEST_F(Report, AJournalNotCheckedWholeIsNotCalledAltered) {
    ReportData data = Month();
    // Verified and altered are separate flags. With both false the check could not be completed,
    // here for want of the key, and the report must give that reason without claiming a change.
    data.chain.verified = false;
    data.chain.detail = "il faut la clé du journal (journal.key : absent)";
    ASSERT_TRUE(RenderReportPdf(data, m_file));
    const std::string text = Text();
    EXPECT_NE(text.find("non vérifiée en entier : il faut la clé du journal"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("ALTÉRÉE"), std::string::npos) << text;
    EXPECT_EQ(text.find("Journal vérifié en entier"), std::string::npos) << text;
}

TEST_F(Report, AnAlteredJournalSaysWhere) {
    ReportData data = Month();
    data.chain.verified = false;
    data.chain.altered = true;
    data.chain.detail = "la ligne 1234 ne suit pas la précédente.";
    // The shop has no failures, so its section alone could satisfy the "Aucun échange" check
    // below. Dropping it makes the sentences about emptiness come from the road sign.
    data.displays.resize(1);
    data.displays[0].sets.clear();
    data.displays[0].failures.clear();
    data.pdvId.clear();
    data.displays[0].checks.clear();
    ASSERT_TRUE(RenderReportPdf(data, m_file));
    const std::string text = Text();
    EXPECT_NE(text.find("ALTÉRÉE. la ligne 1234 ne suit pas la précédente."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Journal vérifié en entier"), std::string::npos) << text;
    EXPECT_NE(text.find("Aucun jeu de prix acquitté sur la période."), std::string::npos);
    EXPECT_NE(text.find("Aucun échange en échec sur la période."), std::string::npos);
    EXPECT_NE(text.find("la station n'a pas donné son identifiant national"), std::string::npos);
}

// A station whose settings give no name says so: a blank after « Station : »
// would read as a line left out.
TEST_F(Report, AStationWithoutANameIsSaidUnnamed) {
    ReportData data = Month();
    data.station.clear();
    ASSERT_TRUE(RenderReportPdf(data, m_file));
    const std::string text = Text();
    EXPECT_NE(text.find("Station : non nommée (identifiant national 1000001)"), std::string::npos)
        << text;
}

TEST_F(Report, AFileThatCannotBeWrittenIsSaidSo) {
    const auto written = RenderReportPdf(Month(), "/nonexistent-dir/rapport.pdf");
    // The failure comes back as a value with a code and words, not as an exception.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, Code::Write);
    EXPECT_NE(written.error().words.find("le rapport ne peut pas être écrit"), std::string::npos);
}

// Splits one CSV line into its fields. The list starts with one empty field and each comma outside
// quotes opens another, so a trailing comma yields a last empty field. Commas inside quotes stay
// in the text, as in "1,601".
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside a quoted field stands for one quote. This has to be tested before
        // the plain quote case, which would otherwise close the field; the extra step skips the
        // second of the pair.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

TEST(ReportCsv, OneRowPerFactEachWithEveryColumn) {
    ReportData data = Month();
    data.displays[1].sets[0].prices[3] = "=HYPERLINK(\"x\")";  // forced onto the sign
    const std::string csv = RenderReportCsv(data);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        // Lines end in CR LF: getline removes the LF and the CR is checked and dropped here. The
        // emptiness check comes first because back() on an empty string is undefined.
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        rows.push_back(Fields(line));
    }
    ASSERT_FALSE(rows.empty());
    const auto& head = rows[0];
    ASSERT_EQ(head.size(), 19u);
    EXPECT_EQ(head[5], "sp98");
    EXPECT_EQ(head[10], "go_froid");
    for (const auto& r : rows) EXPECT_EQ(r.size(), head.size()) << r[0] << "," << r[1];

    // Looks a column up by its heading. An unknown name gives 19, one past the last field, so the
    // names used below must exist in the header.
    const auto column = [&](const std::string& name) {
        return std::find(head.begin(), head.end(), name) - head.begin();
    };
    std::map<std::string, int> kinds;
    for (std::size_t i = 1; i < rows.size(); ++i) ++kinds[rows[i][1]];
    // 31 road sets and 2 shop sets; 6 failures of 17 s and the one of December 31.
    EXPECT_EQ(kinds["shown"], 33);
    EXPECT_EQ(kinds["failed"], 7);
    EXPECT_EQ(kinds["declaration"], 5);
    EXPECT_EQ(kinds["journal"], 1);

    // Times in the CSV are UTC: in December Paris is one hour ahead, so 06:00:01 becomes
    // 05:00:01Z.
    EXPECT_EQ(rows[1][column("from")], "2026-12-01T05:00:01Z");
    EXPECT_EQ(rows[1][column("to")], "2026-12-02T05:00:01Z");
    EXPECT_EQ(rows[1][column("go")], "1,601");
    EXPECT_EQ(rows[1][column("set")], "101");
    // Rows go sign by sign: the header is 0, the road's sets 1 to 31, its failures 32 to 38, its
    // checks 39 to 43 (the third, 41, is the écart), then the shop's sets from 44.
    const auto& failed = rows[32];
    EXPECT_EQ(failed[1], "failed");
    EXPECT_EQ(failed[column("wrong_s")], "17");
    EXPECT_EQ(failed[column("reason")],
              "l'afficheur ne répond pas : vérifiez le câble et l'alimentation");
    const auto& ecart = rows[41];
    EXPECT_EQ(ecart[column("state")], "ecart");
    EXPECT_EQ(ecart[column("declared")], "1,621");
    // The leading apostrophe makes a spreadsheet take the cell as text instead of a formula.
    EXPECT_EQ(rows[44][column("go")], "'=HYPERLINK(\"x\")");
    // The journal's row comes last and reuses the common columns: the head hash sits under
    // "shown".
    EXPECT_EQ(rows.back()[column("shown")], data.chain.headHash);
    EXPECT_EQ(rows.back()[column("state")], "verified");
    EXPECT_EQ(rows.back()[column("reason")],
              "journal vérifié en entier : 4321 lignes, chaîne intacte");
}

TEST(ReportFacts, DurationsAsPeopleReadThem) {
    // At most two units are kept, and a second unit of zero is left out. 7385 s is 2 h 3 min 5 s
    // and reads "2 h 03 min"; minutes and seconds in second place take two digits, hours do not. A
    // negative duration reads as zero.
    const std::vector<std::pair<long long, const char*>> cases{
        {0, "0 s"},         {45, "45 s"},         {60, "1 min"},        {61, "1 min 01 s"},
        {3600, "1 h"},      {3660, "1 h 01 min"}, {7385, "2 h 03 min"}, {86400, "1 j"},
        {97200, "1 j 3 h"}, {-5, "0 s"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(FormatDuration(seconds(s)), text) << s;
}

TEST(ReportFacts, TheWrongTimeOfOverlappingFailuresCountsOnce) {
    ReportData data;
    data.from = Paris("2026-12-01 00:00:00");
    data.to = Paris("2026-12-02 00:00:00");
    DisplayReport d;
    const Instant t = Paris("2026-12-01 10:00:00");
    // One set retried: each failure is wrong until the same acknowledgement.
    d.failures = {{t, 1, "", seconds(80)},
                  {t + seconds(2), 1, "", seconds(78)},
                  {t + seconds(7), 1, "", seconds(73)},
                  // Later, apart, and one still wrong at the end of the period.
                  {t + hours(2), 2, "", seconds(30)},
                  {data.to - minutes(5), 3, "", std::nullopt}};
    d.checks = {{"GO", "Gazole", CheckState::Ecart, "", "", t, std::nullopt},
                {"GO", "Gazole", CheckState::EnAttente, "", "", t, std::nullopt},
                {"GO", "Gazole", CheckState::RuptureDeclaree, "", "", t, std::nullopt}};
    const DisplayFacts facts = FactsOf(data, d);
    // 80 s for the retried set, 30 s for the later one, and the 5 minutes left before the period
    // ends: 410 s.
    EXPECT_EQ(facts.wrongTotal, seconds(80 + 30 + 300));
    EXPECT_EQ(facts.findings, 2);
}

TEST(SignDrawing, CellsAsTheDisplayLightsThem) {
    // Five characters but four cells, because the comma lights the point of the "1" before it. The
    // letters in lit name the segments of a seven-segment digit, a at the top and g in the middle.
    const auto cells = CellsOf("1,859");
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].lit, "bc");
    EXPECT_TRUE(cells[0].point);
    EXPECT_EQ(cells[1].lit, "abcdefg");
    EXPECT_FALSE(cells[1].point);
    EXPECT_EQ(cells[3].lit, "abcdfg");
    // A point lights the one before it once; a second one takes a place of its
    // own, as does a character with no digit; blanks take none.
    const auto odd = CellsOf("1,,x 2");
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_TRUE(odd[0].point);
    EXPECT_EQ(odd[1].lit, "g");
    EXPECT_FALSE(odd[1].point);
    EXPECT_EQ(odd[2].lit, "g");
    EXPECT_EQ(odd[3].lit, "abdeg");
    EXPECT_TRUE(CellsOf("").empty());
}

}  // namespace
}  // namespace totem::report
