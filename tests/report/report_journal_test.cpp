// The inspection report read from a journal of a generated month: the sets
// the sign showed (a refresh is no new line, the set shown at the start is
// the first), the failed exchanges and until when the sign stayed wrong, the
// declaration's states as spans, the chain; then `totem-journal rapport`
// writes it, the PDF opens and its text lists every set shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "agent/report_child.h"
#include "declaration/paris_time.h"
#include "report/from_journal.h"
#include "tests/agent/journal_rows.h"
#include "tests/agent/sql_peer.h"
#include "tests/ports_home.h"
#include "tests/report/text_lines.h"
#include "tests/run_tool.h"

namespace totem::report {
namespace {

using namespace std::chrono;
using namespace testing::journal_rows;
using wire::SetState;

platform::Instant Paris(const std::string& text) {
    return platform::Instant(*declaration::ParseFeedTime(text));
}

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// December 2026 on the road sign: the set of November 30 still shown, a new
// GO price each morning at 06:00 (on the 5th and the 12th the display first
// does not answer, and takes it two minutes later), a refresh at noon; the
// declaration found in disagreement on the 3rd, put right on the 4th; a set
// on January 1st, after the period.
void Month(journal::Journal& j) {
    auto applied = [&](const std::string& go, platform::Instant at, wire::Origin origin,
                       bool failFirst) {
        PriceSet s = NewSet("route", at);
        s.prices = {"1,899", "", "", go, "", ""};
        s.origin = origin;
        Add(j, s);
        if (failFirst) {
            s.state = SetState::Failed;
            ExchangeRecord e = NewExchange(s, at, "not_acknowledged");
            e.message = "l'afficheur ne répond pas : vérifiez le câble et l'alimentation";
            ASSERT_TRUE(j.AddExchange(e, s, kOrRefuse));
            at += minutes(2);
        }
        s.state = SetState::Applied;
        ASSERT_TRUE(j.AddExchange(NewExchange(s, at, "acknowledged"), s, kOrRefuse));
    };
    applied("1,599", Paris("2026-11-30 06:00:00"), wire::Origin::Api, false);
    for (int day = 1; day <= 31; ++day) {
        const std::string date = "2026-12-" + Two(day);
        applied("1,6" + Two(day), Paris(date + " 06:00:00"), wire::Origin::Mqtt,
                day == 5 || day == 12);
        applied("1,6" + Two(day), Paris(date + " 12:00:00"), wire::Origin::Refresh, false);
    }
    applied("1,700", Paris("2027-01-01 06:00:00"), wire::Origin::Api, false);
    journal::DeclarationCheckRecord c;
    c.display = "route";
    c.product = "go";
    c.fuel = "Gazole";
    for (const auto& [at, state, shown] :
         {std::tuple{"2026-12-03 06:30:00", "ecart", "1,603"},
          std::tuple{"2026-12-04 06:30:00", "conforme", "1,604"}}) {
        c.at = Paris(at);
        c.state = state;
        c.shown = shown;
        c.declared = 1600 + (std::string(state) == "ecart" ? 0 : 4);
        ASSERT_TRUE(j.AddDeclarationCheck(c, kOrRefuse));
    }
}

class ReportFromAJournal : public ::testing::Test {
protected:
    void SetUp() override {
        auto j = OpenAt(File());
        Month(*j);
    }
    std::filesystem::path File() const { return dir_.Path() / journal::kJournalFile; }
    testing::TempDir dir_;
};

TEST_F(ReportFromAJournal, TheMonthAsTheSignShowedIt) {
    auto j = OpenAt(File(), {}, Journal::Mode::Read);
    const auto period = ParisDays("2026-12-01", "2026-12-31");
    ASSERT_TRUE(period);
    const ReportData data =
        ReportFromJournal(*j, {period->first, period->second, "", "Relais", ""}, period->second);
    ASSERT_EQ(data.displays.size(), 1u);
    const DisplayReport& d = data.displays[0];
    EXPECT_EQ(d.port, "/dev/pts/9");
    ASSERT_EQ(d.sets.size(), 32u);
    EXPECT_EQ(d.sets[0].prices[3], "1,599");
    EXPECT_EQ(d.sets[0].to, floor<seconds>(Paris("2026-12-01 06:00:00")));
    EXPECT_EQ(d.sets[5].prices[3], "1,605");
    EXPECT_EQ(d.sets[5].from, floor<seconds>(Paris("2026-12-05 06:02:00")));
    EXPECT_EQ(d.sets[5].origin, "mqtt");
    EXPECT_EQ(d.sets.back().prices[3], "1,631");
    EXPECT_FALSE(d.sets.back().to) << "still shown at the end of the period";
    EXPECT_EQ(d.shownAtEnd[3], "1,631");

    ASSERT_EQ(d.failures.size(), 2u);
    EXPECT_EQ(d.failures[1].at, floor<seconds>(Paris("2026-12-12 06:00:00")));
    EXPECT_EQ(d.failures[1].wrongFor, seconds(120));
    EXPECT_NE(d.failures[1].reason.find("ne répond pas"), std::string::npos);

    ASSERT_EQ(d.checks.size(), 2u);
    EXPECT_EQ(d.checks[0].state, declaration::CheckState::Ecart);
    EXPECT_EQ(d.checks[0].product, "GO");
    EXPECT_EQ(d.checks[0].declared, "1,600");
    EXPECT_EQ(d.checks[0].to, d.checks[1].from);
    EXPECT_FALSE(d.checks[1].to);

    EXPECT_TRUE(data.chain.verified) << data.chain.detail;
    EXPECT_EQ(data.chain.rows, 1 + 64u * 4 + 2 * 2 + 2);  // the keyed chain's start first
    EXPECT_EQ(data.chain.headHash, j->ChainHead().hash);
}

TEST_F(ReportFromAJournal, TotemJournalWritesAPdfThatListsEverySetShown) {
    const auto pdf = dir_.Path() / "rapport.pdf";
    const testing::ToolRun r =
        testing::RunTool(TOTEM_JOURNAL, {"rapport", "--du", "2026-12-01", "--au", "2026-12-31",
                                         "--station", "Relais des Essais", "--pdv", "1000001", "-o",
                                         pdf.string(), "--journal", File().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const testing::ToolRun info = testing::RunTool(PDFINFO, {pdf.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
    const testing::ToolRun text = testing::RunTool(PDFTOTEXT, {"-layout", pdf.string(), "-"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Station : Relais des Essais (identifiant national 1000001)"),
              std::string::npos)
        << text.out;
    EXPECT_NE(
        text.out.find("Journal vérifié en entier : " + std::to_string(1 + 64 * 4 + 2 * 2 + 2) +
                      " lignes ; chaîne de contrôle : vérifiée"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(OpenAt(File(), {}, Journal::Mode::Read)->ChainHead().hash),
              std::string::npos);
    // Each morning's set, on one line with its time and its GO price.
    for (int day = 1; day <= 31; ++day) {
        const std::string at = Two(day) + "/12/2026 " + (day == 5 || day == 12 ? "06:02" : "06:00");
        EXPECT_TRUE(HasLineWith(text.out, {at, "1,6" + Two(day)})) << "day " << day;
    }
    EXPECT_TRUE(HasLineWith(text.out, {"30/11/2026 06:00", "1,599"}));
    EXPECT_EQ(text.out.find("1,700"), std::string::npos) << "a set after the period";
    EXPECT_TRUE(HasLineWith(text.out, {"GO", "Gazole", "écart", "1,603", "1,600"}));

    const auto csv = dir_.Path() / "rapport.csv";
    const testing::ToolRun c = testing::RunTool(
        TOTEM_JOURNAL, {"rapport", "--du", "2026-12-01", "--au", "2026-12-31", "--csv", "-o",
                        csv.string(), "--journal", File().string()});
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string rows = testing::Slurp(csv);
    std::size_t shown = 0;
    for (std::size_t at = 0; (at = rows.find("\r\nroute,shown,", at)) != std::string::npos; ++at)
        ++shown;
    EXPECT_EQ(shown, 32u) << rows;
}

// The report checks the whole journal, not its period: a price changed by
// hand in November shows in December's report.
TEST_F(ReportFromAJournal, ARowChangedBeforeThePeriodShowsInItsReport) {
    ASSERT_TRUE(testing::SqlPeer(File()).Exec(
        "UPDATE price_sets SET go = '1,399' WHERE id = (SELECT min(id) FROM price_sets)"));
    auto j = OpenAt(File(), {}, Journal::Mode::Read);
    const auto period = ParisDays("2026-12-01", "2026-12-31");
    ASSERT_TRUE(period);
    const ReportData data =
        ReportFromJournal(*j, {period->first, period->second, "", "Relais", ""}, period->second);
    EXPECT_FALSE(data.chain.verified);
    EXPECT_TRUE(data.chain.altered);
    EXPECT_EQ(data.chain.detail.rfind("jeu de prix 1 (place 2) : ne suit pas", 0), 0u)
        << data.chain.detail;
}

// The agent's report, drawn by totem-journal in a child, is the one the
// journal and the renderer give in-process, byte for byte; an abandoned
// one leaves no file; an unreadable journal is said in French.
class ReportThroughTheChild : public ReportFromAJournal {
protected:
    // The renderer dates the PDF's metadata with its own clock, to the second.
    static std::string Undated(const std::string& pdf) {
        return std::regex_replace(pdf, std::regex(R"(/CreationDate \(D:[0-9Z+\-']*\))"),
                                  "/CreationDate ()");
    }
    static constexpr Instant kGenerated = Instant(seconds(1798758000));  // 2027-01-01 (Paris)
    agent::ReportSource Source(const std::filesystem::path& journal) {
        std::filesystem::create_directories(temp_);
        return agent::ChildReportSource(
            {TOTEM_JOURNAL, journal.string(), temp_.string(), [] { return kGenerated; }});
    }
    static agent::ReportJob Job(bool csv) {
        agent::ReportJob job;
        const auto period = ParisDays("2026-12-01", "2026-12-31");
        job.request = {period->first, period->second, "route", "Relais des Essais", "1000001"};
        job.firstDay = "2026-12-01";
        job.lastDay = "2026-12-31";
        job.csv = csv;
        return job;
    }
    bool TempEmpty() const { return std::filesystem::is_empty(temp_); }
    std::filesystem::path temp_ = dir_.Path() / "tmp";
};

TEST_F(ReportThroughTheChild, TheSameBytesAsInProcess) {
    const ReportData data = ReportFromJournal(*OpenAt(File(), {}, Journal::Mode::Read),
                                              Job(false).request, kGenerated);
    const auto pdf = dir_.Path() / "direct.pdf";
    ASSERT_TRUE(RenderReportPdf(data, pdf));
    for (const bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "csv" : "pdf");
        const auto drawn = Source(File())(Job(csv));
        ASSERT_TRUE(drawn) << platform::Said(drawn.error());
        EXPECT_TRUE(csv ? *drawn == RenderReportCsv(data)
                        : Undated(*drawn) == Undated(testing::Slurp(pdf)));
        EXPECT_TRUE(TempEmpty());
    }
}

TEST_F(ReportThroughTheChild, AbandonedItStopsAndLeavesNoFile) {
    agent::ReportJob job = Job(false);
    int asked = 0;
    job.abandoned = [&] { return ++asked > 1; };  // once the child runs
    const auto drawn = Source(File())(job);
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().code, agent::Code::Abandoned);
    EXPECT_TRUE(TempEmpty());
}

TEST_F(ReportThroughTheChild, AnUnreadableJournalIsSaid) {
    const auto none = dir_.Path() / "aucun" / "journal.sqlite";
    const auto drawn = Source(none)(Job(false));
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().code, agent::Code::Report);
    EXPECT_EQ(platform::Said(drawn.error()),
              "journal illisible : " + none.string() + " (système : No such file or directory)");
    EXPECT_TRUE(TempEmpty());
}

// Nothing to report is said in the PDF itself, whether the journal has no
// display (totem-send alone wrote it) or the period holds nothing.
TEST(TotemJournalReport, AReportWithNothingInItSaysSoInItsPdf) {
    testing::TempDir dir;
    const auto sendOnly = dir.Path() / "send.sqlite";
    {
        auto j = OpenAt(sendOnly);
        PriceSet s = NewSet("", Paris("2026-12-02 06:00:00"));
        ExchangeRecord e = NewExchange(s, s.createdAt, "acknowledged");
        e.setId.reset();
        e.source = "totem-send";
        ASSERT_TRUE(j->AddExchange(e, std::nullopt, kOrRefuse));
    }
    const auto month = dir.Path() / journal::kJournalFile;
    Month(*OpenAt(month));
    struct Case {
        const char* name;
        std::filesystem::path journal;
        const char* from;
        const char* to;
    };
    for (const Case& c : {Case{"send only", sendOnly, "2026-12-01", "2026-12-31"},
                          Case{"empty period", month, "2025-06-01", "2025-06-30"}}) {
        SCOPED_TRACE(c.name);
        const auto pdf = dir.Path() / (std::string(c.name) + ".pdf");
        const testing::ToolRun r =
            testing::RunTool(TOTEM_JOURNAL, {"rapport", "--du", c.from, "--au", c.to, "-o",
                                             pdf.string(), "--journal", c.journal.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const testing::ToolRun text = testing::RunTool(PDFTOTEXT, {"-layout", pdf.string(), "-"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("Rien à rapporter"), std::string::npos) << text.out;
    }
}

TEST(TotemJournalReport, APeriodThatIsNotOneIsRefused) {
    for (const auto& [from, to] :
         {std::pair{"2026-12-31", "2026-12-01"}, std::pair{"2026-02-30", "2026-03-01"},
          std::pair{"01/12/2026", "2026-12-31"}}) {
        const testing::ToolRun r = testing::RunTool(
            TOTEM_JOURNAL, {"rapport", "--du", from, "--au", to, "-o", "/tmp/never.pdf"});
        EXPECT_EQ(r.status, 2) << from;
        EXPECT_NE(r.err.find("période de jours"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace totem::report
