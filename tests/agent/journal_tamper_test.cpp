// A journal altered by hand with the sqlite3 tool, as someone would to hide a
// wrong price: `totem-journal verify` fails and names the row.
#include <gtest/gtest.h>

#include "agent/utc_time.h"
#include "tests/agent/journal_rows.h"
#include "tests/run_tool.h"

namespace totem::testing {
namespace {

using namespace journal_rows;
using agent::SetState;

// Places: set 1 and its two changes and exchange 1 (1-4, removed by
// retention), set 2 shown on the sign (5-8), set 3 failed (9-12), a
// declaration check (13), retention's checkpoint (14).
void MakeJournal(const std::filesystem::path& file) {
    JournalOptions o;
    // The sets dated 500 days back are past this limit, the ones dated now are not.
    o.keepDays = 400;
    auto j = OpenAt(file, o);
    const Instant old = agent::SystemNow() - std::chrono::days(500);
    // Each turn takes four places: the set, its first change, then the exchange and the change to
    // Applied that goes with it. The second set replaces the first on the sign, which is what lets
    // retention remove the first.
    for (const Instant at : {old, old + std::chrono::hours(1)}) {
        PriceSet s = NewSet("route", at);
        Add(*j, s);
        s.state = SetState::Applied;
        ASSERT_TRUE(j->AddExchange(NewExchange(s, at, "acknowledged"), s, kOrRefuse));
    }
    // This set fails, so set 2 stays the one shown and is kept in spite of its age.
    PriceSet s = NewSet("route", agent::SystemNow());
    Add(*j, s);
    s.state = SetState::Failed;
    ASSERT_TRUE(j->AddExchange(NewExchange(s, s.createdAt, "not_acknowledged"), s, kOrRefuse));
    agent::DeclarationCheckRecord c;
    c.at = s.createdAt;
    c.display = "route";
    c.product = "sp98";
    c.fuel = "SP98";
    c.state = "ecart";
    c.shown = "1,899";
    c.declared = 1889;
    ASSERT_TRUE(j->AddDeclarationCheck(c, kOrRefuse));
    // Prune counts set 1 and exchange 1. The two changes of the set go with it uncounted, though
    // the checkpoint counts all four places.
    ASSERT_EQ(j->Prune(), 2);
}

// One row of the table below: the SQL is given to sqlite3 in a single run, and named has to appear
// somewhere in what verify prints.
struct Alteration {
    const char* name;
    const char* sql;
    const char* named;  // what the check must say
};

// A changed value breaks the link at its own row, a deleted row shows at the next one: change 5
// held place 10, so place 11 reports the gap. A set's state moves on after its row is chained, so
// it is compared with its recorded changes instead. The swap uses 5 - id to exchange 2 and 3, and
// first makes the places negative so that no two rows share one midway. The added row has no place
// at all.
const Alteration kAlterations[] = {
    {"exchange_payload", "UPDATE exchanges SET payload = '81,79911,79990,999' WHERE id = 3",
     "échange 3 (place 11) : ne suit pas"},
    {"set_price", "UPDATE price_sets SET sp98 = '1,799' WHERE id = 2",
     "jeu de prix 2 (place 5) : ne suit pas"},
    {"set_state_without_its_change", "UPDATE price_sets SET state = 'applied' WHERE id = 3",
     "jeu de prix 3 (place 9) : son état (applied)"},
    {"row_deleted", "DELETE FROM set_events WHERE id = 5",
     "échange 3 (place 11) : les lignes des places 10 à 10 manquent"},
    {"rows_swapped",
     "CREATE TEMP TABLE s AS SELECT id, chain_seq, chain_hash FROM exchanges;"
     "UPDATE exchanges SET chain_seq = -chain_seq;"
     "UPDATE exchanges SET chain_seq = (SELECT chain_seq FROM s WHERE s.id = 5 - exchanges.id),"
     " chain_hash = (SELECT chain_hash FROM s WHERE s.id = 5 - exchanges.id)",
     "échange 3 (place 7) : ne suit pas"},
    {"row_added",
     "INSERT INTO exchanges (id, at_ms, display, port, payload, result, diagnosis, message,"
     " duration_ms, trace, set_id, source) SELECT 9, at_ms, display, port, payload,"
     " 'acknowledged', 'acknowledged', message, duration_ms, trace, set_id, source"
     " FROM exchanges WHERE id = 3",
     "échange 9 : hors de la chaîne"},
    {"check_changed", "UPDATE declaration_checks SET state = 'conforme'",
     "contrôle des prix déclarés 1 (place 13) : ne suit pas"},
    {"checkpoint_count", "UPDATE chain_checkpoints SET removed = 3",
     "le point de contrôle de la place 14 qui les dit retirées n'a pas une signature juste"},
    {"checkpoint_deleted", "DELETE FROM chain_checkpoints",
     "jeu de prix 2 (place 5) : les lignes des places 1 à 4 manquent, et aucun point de contrôle"},
};

// The journal is built once for a suite and never altered; each altered case works on a copy in
// its own dir_.
class JournalAlteredByHand : public ::testing::TestWithParam<Alteration> {
protected:
    // googletest counts the TEST_F and the instantiated TEST_P as two suites, so this runs once
    // for each, and the teardown between them deletes the first folder.
    static void SetUpTestSuite() {
        pristine_ = new TempDir;
        MakeJournal(pristine_->Path() / "journal.sqlite");
    }
    static void TearDownTestSuite() { delete pristine_; }
    static inline TempDir* pristine_ = nullptr;
    TempDir dir_;
};

// The control for the cases below: a failure there means something only if the untouched journal
// passes.
TEST_F(JournalAlteredByHand, AsWrittenItVerifies) {
    const auto file = pristine_->Path() / "journal.sqlite";
    const ToolRun r = RunTool(TOTEM_JOURNAL, {"verify", "--journal", file.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Fourteen places were given out and retention removed four, which leaves ten rows.
    EXPECT_NE(r.out.find("chaîne intacte : 10 lignes vérifiées"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("points de contrôle : 1 (4 lignes retirées"), std::string::npos) << r.out;
}

TEST_P(JournalAlteredByHand, VerifyFailsOnTheRow) {
    // The build sets SQLITE3_CLI; when it is empty the cases are skipped, not failed.
    if (std::string(SQLITE3_CLI).empty())
        GTEST_SKIP() << "no sqlite3 tool (apt-get install sqlite3)";
    const auto file = dir_.Path() / "journal.sqlite";
    // Only this one file is copied, so the journal must be closed by now; MakeJournal closes it
    // when it returns.
    std::filesystem::copy_file(pristine_->Path() / "journal.sqlite", file);
    const ToolRun altered = RunTool(SQLITE3_CLI, {file.string(), GetParam().sql});
    // SQL that failed would leave the journal intact, and the checks below would then blame
    // verify.
    ASSERT_EQ(altered.status, 0) << altered.err;
    const ToolRun r = RunTool(TOTEM_JOURNAL, {"verify", "--journal", file.string()});
    // 1 is kept for a broken chain, apart from 0 for an intact one, 2 for a wrong command line and
    // 3 for a journal that cannot be read.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("chaîne rompue : ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(GetParam().named), std::string::npos) << r.out;
}

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Journal, JournalAlteredByHand, ::testing::ValuesIn(kAlterations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JournalVerifyTool, AJournalItCannotReadIsNotCalledBroken) {
    TempDir dir;
    const auto none = dir.Path() / "none.sqlite";
    // The folder exists but the file does not: that says nothing about the chain, so the status is
    // not 1.
    EXPECT_EQ(RunTool(TOTEM_JOURNAL, {"verify", "--journal", none.string()}).status, 3);
    // "--jour" is not taken as short for "--journal".
    EXPECT_EQ(RunTool(TOTEM_JOURNAL, {"verify", "--jour"}).status, 2);
}

}  // namespace
}  // namespace totem::testing
