// totem-send writes its exchanges into the agent's journal, which
// totem-journal lists.
#include <gtest/gtest.h>

#include "journal/journal.h"
#include "tests/run_tool.h"
#include "tests/report/text_lines.h"
#include "tests/sim_fixture.h"

namespace totem::testing {
namespace {

// Runs the command-line tools against a simulated display and temporary journals, then checks
// their exit status, their messages and what the journal holds. In the fixture tests a tool sends
// through the linked port name "com4", the simulator answers from its script, and Read opens the
// journal file afterwards to see what was recorded. The later tests need no display: they write
// records directly, or leave the journal missing or damaged, and check what listing, report and
// verification say. Read adds a test failure and returns an empty list when the journal cannot be
// opened, so callers that index the list assert its size first.
std::vector<journal::ExchangeRecord> Read(const std::filesystem::path& path) {
    auto j = journal::Journal::Open(path.string(), journal::Journal::Mode::Read);
    EXPECT_TRUE(j) << platform::Said(j.error());
    return j ? (*j)->Exchanges({}) : std::vector<journal::ExchangeRecord>{};
}

class SendJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no tool is started against
        // a display that is not there.
        ASSERT_TRUE(sim_.Started());
        // The tools are given the name "com4", and the link is what leads from that name to the
        // simulator's device.
        home_.Link("com4", sim_.DevicePath());
        // PortsHome has given XDG_STATE_HOME a folder of its own.
        xdg_ = ::getenv("XDG_STATE_HOME");
    }
    PortsHome home_;
    TempDir state_;
    SimulatedDisplay sim_;
    // Only the path is kept here. The folder is not created, because one test checks that it still
    // does not exist after a send without a journal.
    std::filesystem::path xdg_;
};

TEST_F(SendJournalTest, EachExchangeGoesIntoTheDefaultJournalOrTheOneNamed) {
    ASSERT_EQ(RunTool(TOTEM_SEND, {"--port", "com4", "--sp98", "1,899"}).status, 0);
    const auto byDefault = Read(xdg_ / "totem" / "journal.sqlite");
    ASSERT_EQ(byDefault.size(), 1u);
    EXPECT_EQ(byDefault[0].source, "totem-send");
    EXPECT_EQ(byDefault[0].display, "");
    // The payload is the text sent on the line, not the price as typed: "1,899" given with --sp98
    // becomes "81,899", and below "1,659" given with --go becomes "31,659".
    EXPECT_EQ(byDefault[0].payload, "81,899");
    EXPECT_EQ(byDefault[0].diagnosis, "acknowledged");
    EXPECT_NE(byDefault[0].trace.find("ENQ"), std::string::npos);
    // The tool sends without a station, so its record belongs to no set.
    EXPECT_FALSE(byDefault[0].setId);

    // A display that does not answer is journaled with the reason.
    sim_.SetScript({{sim::Reply::Silence}, {}});
    const auto named = state_.Path() / "elsewhere.sqlite";
    const ToolRun ko =
        RunTool(TOTEM_SEND, {"--port", "com4", "--go", "1,659", "--journal", named.string()});
    // The failed exchange gives status 1, yet it must still be recorded; the checks that follow
    // read it back from the named file.
    EXPECT_EQ(ko.status, 1) << ko.err;
    const auto there = Read(named);
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].diagnosis, "no_answer_to_enq");
    // Still the single record of the first send: naming a journal replaces the default one instead
    // of adding to it.
    EXPECT_EQ(Read(xdg_ / "totem" / "journal.sqlite").size(), 1u);

    const ToolRun listed = RunTool(TOTEM_JOURNAL, {"--journal", named.string(), "--csv"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The payload holds a comma, so CSV has to quote it; the result and the diagnosis follow as
    // two separate columns.
    EXPECT_NE(listed.out.find(",\"31,659\",not_acknowledged,no_answer_to_enq,"), std::string::npos)
        << listed.out;
}

TEST_F(SendJournalTest, NoJournalWritesNoFileAndAnUnwritableOneIsSaidNotFatal) {
    ASSERT_EQ(RunTool(TOTEM_SEND, {"--port", "com4", "--sp98", "1,899", "--no-journal"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(xdg_));

    // Linux lets no program create folders under /proc, root included, so this journal cannot be
    // made whichever user runs the test.
    const ToolRun r = RunTool(TOTEM_SEND, {"--port", "com4", "--sp98", "1,899", "--journal",
                                           "/proc/totem/journal.sqlite"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("journal non écrit"), std::string::npos) << r.err;
    // One exchange from the send with --no-journal and one from the send whose journal could not
    // be written: neither option may cost the display its prices.
    EXPECT_EQ(sim_.Accepted().size(), 2u);

    EXPECT_EQ(RunTool(TOTEM_SEND, {"--sp98", "1,899", "--journal", "j", "--no-journal"}).status, 2);
}

// Built as it is without SQLite: the exchange is made, and the journal said
// to be missing from the build, not from the folders.
TEST_F(SendJournalTest, ABuildWithoutTheJournalSaysSo) {
    const ToolRun r = RunTool(TOTEM_SEND_WITHOUT_JOURNAL, {"--port", "com4", "--sp98", "1,899"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("journal non écrit : ce totem-send est construit sans journal"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("dossier d'état"), std::string::npos) << r.err;
    EXPECT_EQ(sim_.Accepted().size(), 1u);
}

// The records lie at 05:00, 06:00 and 07:00 UTC. The query starts at 06:30+01:00, which is 05:30
// UTC, so the time drops the first "route", the name drops "caisse", and only the 07:00 record is
// left.
TEST(TotemJournal, FiltersByDisplayAndTime) {
    TempDir dir;
    const auto path = dir.Path() / "journal.sqlite";
    {
        // The inner block closes the journal before the tool opens the same file.
        auto j = journal::Journal::Open(path.string());
        ASSERT_TRUE(j) << platform::Said(j.error());
        for (const auto& [display, at] :
             std::vector<std::pair<std::string, std::int64_t>>{{"route", 1'798'088'400'000},
                                                               {"caisse", 1'798'092'000'000},
                                                               {"route", 1'798'095'600'000}}) {
            journal::ExchangeRecord e;
            e.display = display;
            e.at = platform::FromUnixMs(at);
            e.port = "/dev/pts/1";
            e.payload = "81,899";
            e.result = e.diagnosis = "acknowledged";
            ASSERT_TRUE((*j)->AddExchange(e, std::nullopt, journal::Journal::Keep::OrRefuse));
        }
    }
    const std::vector<std::string> query{"--journal", path.string(), "--display",
                                         "route",     "--since",     "2026-12-24T06:30:00+01:00"};
    // The station's time by default, whatever zone the query was written in.
    const ScopedEnv paris("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // In December the TZ rule above gives CET, one hour ahead of UTC, so the record of 07:00 UTC
    // is listed at 08:00 +01:00.
    const ToolRun local = RunTool(TOTEM_JOURNAL, query);
    EXPECT_EQ(local.status, 0) << local.err;
    // rfind with position 0 can match only at the start of the text, so this reads as "begins
    // with".
    EXPECT_EQ(local.out.rfind(
                  "2026-12-24 08:00:00.000 +01:00  route        acquitté           81,899", 0),
              0u)
        << local.out;
    // A single newline means a single row, with no heading and no second record.
    EXPECT_EQ(std::count(local.out.begin(), local.out.end(), '\n'), 1) << local.out;
    std::vector<std::string> inUtc = query;
    inUtc.push_back("--utc");
    const ToolRun utc = RunTool(TOTEM_JOURNAL, inUtc);
    EXPECT_EQ(utc.out.rfind("2026-12-24T07:00:00.000Z  route        acquitté", 0), 0u) << utc.out;
    // Programs get codes.
    std::vector<std::string> csv = query;
    csv.push_back("--csv");
    // CSV keeps UTC without --utc, although TZ is still set to the station's zone.
    EXPECT_NE(RunTool(TOTEM_JOURNAL, csv).out.find("2026-12-24T07:00:00.000Z"), std::string::npos);

    EXPECT_EQ(RunTool(TOTEM_JOURNAL, {"--since", "hier"}).status, 2);
}

TEST(TotemJournal, AJournalThatCannotBeReadIsSaidInFrench) {
    TempDir dir;
    // The system's own words are compared below, and the C locale fixes them in English.
    const ScopedEnv c("LC_ALL", "C");
    const std::string none = (dir.Path() / "none.sqlite").string();
    // A missing journal in the same words, whichever command reads it.
    const std::string pdf = (dir.Path() / "rapport.pdf").string();
    // The message is the same for the three commands but the status is not: verify ends with 3
    // where the listing and the report end with 1.
    const struct {
        std::vector<std::string> args;
        int status;
    } commands[] = {
        {{"--journal", none}, 1},
        {{"rapport", "--du", "2026-12-01", "--au", "2026-12-31", "-o", pdf, "--journal", none}, 1},
        {{"verify", "--journal", none}, 3},
    };
    for (const auto& command : commands) {
        const ToolRun missing = RunTool(TOTEM_JOURNAL, command.args);
        EXPECT_EQ(missing.status, command.status) << command.args[0];
        // The whole of the error output is compared, so a second line or a different wording fails
        // as well.
        EXPECT_EQ(missing.err, "totem-journal : journal illisible : " + none +
                                   " (système : No such file or directory)\n")
            << command.args[0];
    }
    const auto notSqlite = dir.Path() / "notes.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs. SQLite finds no database header in it and refuses the file.
    std::ofstream(notSqlite) << std::string(4096, 'x');
    const ToolRun garbage = RunTool(TOTEM_JOURNAL, {"--journal", notSqlite.string()});
    EXPECT_EQ(garbage.status, 1);
    // The journal's own French reason, the library's words marked as such.
    EXPECT_EQ(garbage.err, "totem-journal : journal illisible : " + notSqlite.string() +
                               " : fichier abîmé ou qui n'est pas un journal (système : file is "
                               "not a database)\n");
}

// Without --journal, the service's journal from the settings named by
// --config: its state_dir, for each command; settings that cannot be read
// are refused, never passed over.
TEST(TotemJournal, FindsTheServicesJournalFromItsSettings) {
    TempDir dir;
    const ScopedEnv c("LC_ALL", "C");
    const auto state = dir.Path() / "etat";
    std::filesystem::create_directory(state);
    {
        auto j = journal::Journal::Open((state / "journal.sqlite").string());
        ASSERT_TRUE(j) << platform::Said(j.error());
        journal::ExchangeRecord e;
        e.display = "route";
        e.at = platform::FromUnixMs(1'798'088'400'000);
        e.port = "/dev/pts/1";
        e.payload = "81,899";
        e.result = e.diagnosis = "acknowledged";
        ASSERT_TRUE((*j)->AddExchange(e, std::nullopt, journal::Journal::Keep::OrRefuse));
    }
    const auto settings = dir.Path() / "agent.toml";
    std::ofstream(settings) << "state_dir = \"" << state.string() << "\"\n";
    const ToolRun listed = RunTool(TOTEM_JOURNAL, {"--config", settings.string(), "--csv"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"81,899\""), std::string::npos) << listed.out;
    EXPECT_EQ(RunTool(TOTEM_JOURNAL, {"verify", "-c", settings.string()}).status, 0);

    const auto elsewhere = dir.Path() / "ailleurs.toml";
    // The folder "vide" is never created. The error must name journal.sqlite inside it, which
    // shows that the path came from state_dir and not from the default place.
    std::ofstream(elsewhere) << "state_dir = \"" << (dir.Path() / "vide").string() << "\"\n";
    const ToolRun empty = RunTool(TOTEM_JOURNAL, {"--config", elsewhere.string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "totem-journal : journal illisible : " +
                             (dir.Path() / "vide" / "journal.sqlite").string() +
                             " (système : No such file or directory)\n");

    // Settings that cannot be read are said so by every command.
    const std::string none = (dir.Path() / "aucun.toml").string();
    const std::vector<std::vector<std::string>> commands = {
        {"rapport", "--du", "2026-12-01", "--au", "2026-12-31", "-o", "r.pdf", "-c", none},
        {"verify", "-c", none},
        {"-c", none},
    };
    for (const auto& args : commands) {
        const ToolRun unread = RunTool(TOTEM_JOURNAL, args);
        // Unreadable settings end with 2, apart from the 1 of an unreadable journal, and this
        // holds for verify too.
        EXPECT_EQ(unread.status, 2) << args.front();
        EXPECT_EQ(unread.err.rfind("totem-journal : " + none +
                                       " : fichier illisible (système : No such file or "
                                       "directory)\n",
                                   0),
                  0u)
            << args.front() << ": " << unread.err;
    }
}

// The report of the service's journal names the station as its settings do.
TEST(TotemJournal, TheReportNamesTheStationAsItsSettingsDo) {
    TempDir dir;
    const auto state = dir.Path() / "etat";
    std::filesystem::create_directory(state);
    // Opening creates the journal, and the temporary result closes it again at once. The report is
    // therefore made from a journal without records, which must still succeed.
    ASSERT_TRUE(journal::Journal::Open((state / "journal.sqlite").string()));
    const auto settings = dir.Path() / "agent.toml";
    std::ofstream(settings) << "state_dir = \"" << state.string()
                            << "\"\nstation_name = \"Relais des Tilleuls\"\n";
    const auto pdf = dir.Path() / "r.pdf";
    const ToolRun made = RunTool(TOTEM_JOURNAL, {"rapport", "--du", "2026-12-01", "--au",
                                                 "2026-12-31", "-o", pdf.string(), "-c",
                                                 settings.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The -layout option keeps text that stands side by side on one line, which the check for
    // label and name together needs; the final "-" sends the text to standard output.
    const std::string text = report::Output("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_TRUE(report::HasLineWith(text, {"Station :", "Relais des Tilleuls"})) << text;
}

}  // namespace
}  // namespace totem::testing
