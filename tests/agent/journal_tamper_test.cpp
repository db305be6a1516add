// A journal altered by hand with the sqlite3 tool, as someone would to hide a
// wrong price: `totem-journal verify` fails and names the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "journal/journal_chain.h"
#include "platform/utc_time.h"
#include "tests/agent/journal_rows.h"
#include "tests/agent/sql_peer.h"
#include "tests/run_tool.h"

namespace totem::testing {
namespace {

using namespace journal_rows;
using wire::SetState;

// Places: the keyed chain's start (1), set 1 and its two changes and
// exchange 1 (2-5, removed by retention), set 2 shown on the sign (6-9),
// set 3 failed (10-13), a declaration check (14), retention's checkpoint
// (15).
void MakeJournal(const std::filesystem::path& file) {
    // The ids and places written out in kAlterations follow from the order of the calls here: a
    // call added or moved shifts them.
    JournalOptions o;
    o.keepDays = 400;
    auto j = OpenAt(file, o);
    const Instant old = platform::SystemNow() - std::chrono::days(500);
    // Both sets are older than the 400 days kept. The second replaces the first on the sign an
    // hour later, so Prune may take set 1 but has to leave set 2. Adding a set chains two rows and
    // its exchange two more: 2-5, then 6-9.
    for (const Instant at : {old, old + std::chrono::hours(1)}) {
        PriceSet s = NewSet("route", at);
        Add(*j, s);
        s.state = SetState::Applied;
        ASSERT_TRUE(j->AddExchange(NewExchange(s, at, "acknowledged"), s, kOrRefuse));
    }
    PriceSet s = NewSet("route", platform::SystemNow());
    Add(*j, s);
    s.state = SetState::Failed;
    ASSERT_TRUE(j->AddExchange(NewExchange(s, s.createdAt, "not_acknowledged"), s, kOrRefuse));
    journal::DeclarationCheckRecord c;
    c.at = s.createdAt;
    c.display = "route";
    c.product = "sp98";
    c.fuel = "SP98";
    c.state = "ecart";
    c.shown = "1,899";
    c.declared = 1889;
    ASSERT_TRUE(j->AddDeclarationCheck(c, kOrRefuse));
    // The 2 are set 1 and exchange 1; the set's two changes go with them uncounted, while the
    // checkpoint says 4 rows. `j` closes the file on return, which matters because the tests copy
    // just journal.sqlite and journal.key.
    ASSERT_EQ(j->Prune(), 2);
}

// `name` becomes part of the test's name, so gtest allows it letters, digits and underscores only;
// `sql` may hold several statements.
struct Alteration {
    const char* name;
    const char* sql;
    const char* named;  // what the check must say
};

// The place named is not always the altered row's. The row deleted at 11 shows at 12, the next one
// present; a set's state is compared with its last change and told at the set's place, 10. In
// rows_swapped, 5 - id pairs exchanges 2 and 3 (places 8 and 12), and the places are made negative
// first so that no two rows share one midway. row_added gives no chain_seq, so its row has no
// place.
const Alteration kAlterations[] = {
    {"exchange_payload", "UPDATE exchanges SET payload = '81,79911,79990,999' WHERE id = 3",
     "échange 3 (place 12) : ne suit pas"},
    {"set_price", "UPDATE price_sets SET sp98 = '1,799' WHERE id = 2",
     "jeu de prix 2 (place 6) : ne suit pas"},
    {"set_state_without_its_change", "UPDATE price_sets SET state = 'applied' WHERE id = 3",
     "jeu de prix 3 (place 10) : son état (applied)"},
    {"row_deleted", "DELETE FROM set_events WHERE id = 5",
     "échange 3 (place 12) : les lignes des places 11 à 11 manquent"},
    {"rows_swapped",
     "CREATE TEMP TABLE s AS SELECT id, chain_seq, chain_hash FROM exchanges;"
     "UPDATE exchanges SET chain_seq = -chain_seq;"
     "UPDATE exchanges SET chain_seq = (SELECT chain_seq FROM s WHERE s.id = 5 - exchanges.id),"
     " chain_hash = (SELECT chain_hash FROM s WHERE s.id = 5 - exchanges.id)",
     "échange 3 (place 8) : ne suit pas"},
    {"row_added",
     "INSERT INTO exchanges (id, at_ms, display, port, payload, result, diagnosis, message,"
     " duration_ms, trace, set_id, source) SELECT 9, at_ms, display, port, payload,"
     " 'acknowledged', 'acknowledged', message, duration_ms, trace, set_id, source"
     " FROM exchanges WHERE id = 3",
     "échange 9 : hors de la chaîne"},
    {"check_changed", "UPDATE declaration_checks SET state = 'conforme'",
     "contrôle des prix déclarés 1 (place 14) : ne suit pas"},
    {"checkpoint_count", "UPDATE chain_checkpoints SET removed = 3",
     "le point de contrôle de la place 15 qui les dit retirées n'a pas une signature juste"},
    {"checkpoint_deleted", "DELETE FROM chain_checkpoints",
     "jeu de prix 2 (place 6) : les lignes des places 2 à 5 manquent, et aucun point de contrôle"},
};

// The tests only read pristine_; one that alters the journal works on a copy. gtest counts the
// TEST_F tests and the instantiated TEST_P ones as two suites, so SetUpTestSuite runs for each and
// sets pristine_ anew. GetParam() has a value only in the TEST_P.
class JournalAlteredByHand : public ::testing::TestWithParam<Alteration> {
protected:
    static void SetUpTestSuite() {
        pristine_ = new TempDir;
        MakeJournal(pristine_->Path() / "journal.sqlite");
    }
    static void TearDownTestSuite() { delete pristine_; }
    static inline TempDir* pristine_ = nullptr;
    TempDir dir_;
};

TEST_F(JournalAlteredByHand, AsWrittenItVerifies) {
    const auto file = pristine_->Path() / "journal.sqlite";
    const ToolRun r = RunTool(TOTEM_JOURNAL, {"verify", "--journal", file.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Places 1 and 6 to 15 make 11 rows; the checkpoint at 15 accounts for the 4 missing ones, 2
    // to 5.
    EXPECT_NE(r.out.find("chaîne intacte : 11 lignes vérifiées"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("points de contrôle : 1 (4 lignes retirées"), std::string::npos) << r.out;
}

TEST_P(JournalAlteredByHand, VerifyFailsOnTheRow) {
    if (std::string(SQLITE3_CLI).empty())
        GTEST_SKIP() << "no sqlite3 tool (apt-get install sqlite3)";
    const auto file = dir_.Path() / "journal.sqlite";
    std::filesystem::copy_file(pristine_->Path() / "journal.sqlite", file);
    // The key goes with the file, because the keyed links are checked with it.
    std::filesystem::copy_file(pristine_->Path() / "journal.key", dir_.Path() / "journal.key");
    const ToolRun altered = RunTool(SQLITE3_CLI, {file.string(), GetParam().sql});
    ASSERT_EQ(altered.status, 0) << altered.err;
    const ToolRun r = RunTool(TOTEM_JOURNAL, {"verify", "--journal", file.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("chaîne rompue : ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(GetParam().named), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalAlteredByHand, ::testing::ValuesIn(kAlterations),
                         [](const auto& info) { return std::string(info.param.name); });

// Every chained column of the first and the last row of each table, changed
// within its kind (or to a REAL, as someone typing 1.5 would), is seen. A
// change can be named at an earlier place than its row's: a set whose last
// change no longer says its state, the rows a checkpoint no longer signs for.
TEST_F(JournalAlteredByHand, EveryColumnOfEachTablesFirstAndLastRowIsCovered) {
    int cases = 0;
    for (const journal::chain::ChainTable* t : journal::chain::Tables()) {
        std::vector<std::int64_t> places;
        // An aggregate gives one row even for an empty table, with NULLs that read as 0. A chained
        // table that MakeJournal leaves empty would get place 0, the UPDATE would match no row and
        // the test would stop at the check for a broken chain: a new table needs a row there.
        SqlPeer(pristine_->Path() / "journal.sqlite")
            .Each(std::string("SELECT min(chain_seq), max(chain_seq) FROM ") + t->name,
                  [&](sqlite3_stmt* s) {
                      places = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)};
                  });
        ASSERT_EQ(places.size(), 2u) << t->name;
        if (places[0] == places[1]) places.pop_back();
        for (const std::int64_t place : places) {
            for (const char* column : t->columns) {
                const std::string c = column;
                // Puts the column's name in place of each '@', looking again from the start until
                // none is left: for at_ms, '@ + 1000' becomes 'at_ms + 1000'.
                const auto of = [&c](std::string sql) {
                    for (std::size_t at; (at = sql.find('@')) != std::string::npos;)
                        sql.replace(at, 1, c);
                    return sql;
                };
                // Texts and blobs keep their length: their last character or
                // byte is another.
                std::vector<std::string> changes{
                    of("CASE typeof(@) WHEN 'integer' THEN @ + 1000"
                       " WHEN 'text' THEN substr(@, 1, length(@) - 1)"
                       " || char(coalesce(unicode(substr(@, -1)), 119) + 1)"
                       " WHEN 'blob' THEN substr(@, 1, length(@) - 1)"
                       " || CASE WHEN substr(@, -1) = x'00' THEN x'01' ELSE x'00' END"
                       " ELSE 0 END")};
                // With the CASE above, 42 becomes 1042, 'ecart' becomes 'ecaru', an empty text,
                // whose unicode() is NULL, becomes 'x' (119 + 1), and a NULL becomes 0. SQLite
                // refuses a REAL in such a key as a type mismatch, and Exec would fail.
                if (c != "id") changes.push_back("1.5");  // a row's id is an integer key
                for (const std::string& to : changes) {
                    const std::string sql = std::string("UPDATE ") + t->name + " SET " + c + " = " +
                                            to + " WHERE chain_seq = " + std::to_string(place);
                    SCOPED_TRACE(sql);
                    // A new copy for each change, so that the break found comes from this change
                    // and not from one before it.
                    TempDir dir;
                    const auto file = dir.Path() / "journal.sqlite";
                    std::filesystem::copy_file(pristine_->Path() / "journal.sqlite", file);
                    std::filesystem::copy_file(pristine_->Path() / "journal.key",
                                               dir.Path() / "journal.key");
                    ASSERT_TRUE(SqlPeer(file).Exec(sql));
                    const auto r = OpenAt(file, {}, journal::Journal::Mode::Read)->VerifyChain();
                    ASSERT_TRUE(r) << platform::Said(r.error());
                    ASSERT_TRUE(r->broken);
                    EXPECT_GE(r->broken->place, 1);
                    // A later row must not be blamed. An earlier one may be: a change to set 3's
                    // last state, at place 13, can be told at the set's own place, 10.
                    EXPECT_LE(r->broken->place, place) << r->broken->what;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 100);
}

// Who can change the file but not read journal.key: a value changed, then
// every link made again by the documented format with plain SHA-256, as the
// links were before the key, the keyed start's included. `attack` is run
// first, on the file.
void RechainWithoutTheKey(const std::filesystem::path& file, const std::string& attack) {
    SqlPeer sql(file);
    ASSERT_TRUE(sql.Exec(attack));
    struct Row {
        std::int64_t place;
        const journal::chain::ChainTable* table;
        std::vector<journal::chain::Value> values;
    };
    std::vector<Row> rows;
    for (const journal::chain::ChainTable* t : journal::chain::Tables()) {
        // One case drops chain_keyed, and selecting from a missing table would fail.
        if (sql.Rows(std::string("SELECT 1 FROM sqlite_master WHERE name = '") + t->name + "'")
                .empty())
            continue;
        std::string columns;
        for (const char* c : t->columns) columns += std::string(", ") + c;
        // The place is at index 0, so the values start at 1 and keep the order of t->columns for
        // RowBytes. Rows without a place are outside the chain and get no link.
        sql.Each("SELECT chain_seq" + columns + " FROM " + t->name + " WHERE chain_seq IS NOT NULL",
                 [&](sqlite3_stmt* s) {
                     Row r{sqlite3_column_int64(s, 0), t, {}};
                     for (int i = 1; i < sqlite3_column_count(s); ++i) {
                         // The kind SQLite stored decides which Value is made, so the number 1899
                         // and the text '1899' stay apart. A NULL leaves `v` as constructed. A
                         // blob is taken with its byte count because it may hold zero bytes.
                         journal::chain::Value v;
                         switch (sqlite3_column_type(s, i)) {
                             case SQLITE_INTEGER:
                                 v = journal::chain::Value::Of(sqlite3_column_int64(s, i));
                                 break;
                             case SQLITE_TEXT:
                                 v = journal::chain::Value::Of(std::string(
                                     reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
                                 break;
                             case SQLITE_BLOB:
                                 v = journal::chain::Value::OfBlob(std::string(
                                     static_cast<const char*>(sqlite3_column_blob(s, i)),
                                     sqlite3_column_bytes(s, i)));
                                 break;
                             default: break;
                         }
                         r.values.push_back(v);
                     }
                     rows.push_back(std::move(r));
                 });
    }
    // Rows were gathered table by table, but the chain runs across the tables by place.
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.place < b.place; });
    // Each link takes in the one before it, so a changed row alters the hashes after it too, and
    // the loop has to go from the start in order of places.
    journal::chain::Hash head = journal::chain::kGenesis;
    for (const Row& r : rows) {
        head = journal::chain::Link(head, journal::chain::RowBytes(*r.table, r.place, r.values));
        ASSERT_TRUE(sql.Exec(std::string("UPDATE ") + r.table->name + " SET chain_hash = X'" +
                             journal::chain::Hex(head) +
                             "' WHERE chain_seq = " + std::to_string(r.place)));
    }
}

TEST(JournalRechainedWithoutTheKey, VerifyFailsAndNeverSaysIntact) {
    struct Case {
        const char* name;
        const char* attack;
        int status;
        const char* said;
        bool chainedBeforeTheKey = false;  // journal-2.sql, then opened by this release
    };
    // In the first two cases the plain links agree with each other, and the check fails at the
    // keyed start, whose hash needs the key: place 25 after the 24 rows of journal-2.sql, place 1
    // in a new journal. In the last, the sets at 2, 4, 6 and their changes at 3, 5, 7 move down by
    // one to fill the dropped start's place, and user_version says 2.
    const Case cases[] = {
        {"a row of before the key changed, every link made again",
         "UPDATE exchanges SET payload = '89,002' WHERE chain_seq = 24", 1,
         "chaîne rompue : début de la chaîne à clé 1 (place 25) : ne suit pas", true},
        {"a price changed, every link made again",
         "UPDATE price_sets SET sp98 = '9,002' WHERE id = 1", 1,
         "chaîne rompue : début de la chaîne à clé 1 (place 1) : ne suit pas"},
        {"the keyed start taken out too",
         "UPDATE price_sets SET sp98 = '9,002' WHERE id = 1;"
         "DELETE FROM chain_keyed",
         1, "chaîne rompue : le début de la chaîne à clé a disparu"},
        {"and the journal made to look older",
         "UPDATE price_sets SET sp98 = '9,002' WHERE id = 1;"
         "DROP TABLE chain_keyed; UPDATE price_sets SET chain_seq = chain_seq - 1;"
         "UPDATE set_events SET chain_seq = chain_seq - 1; PRAGMA user_version = 2",
         4, "chaîne non vérifiée en entier : ce journal n'a pas encore de chaîne à clé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.Path() / "journal.sqlite";
        if (c.chainedBeforeTheKey) {
            SqlPeer old(file);
            std::ifstream in(TOTEM_FIXTURES "/journal-2.sql");
            ASSERT_TRUE(old.Exec(std::string(std::istreambuf_iterator<char>(in), {})));
        }
        {
            // Opening to write gives an older journal its keyed start; the block then closes the
            // file before it is altered.
            auto j = OpenAt(file);
            for (int i = 0; i < 3; ++i) {
                PriceSet s = NewSet("route", platform::SystemNow());
                Add(*j, s);
            }
        }
        RechainWithoutTheKey(file, c.attack);
        const ToolRun r = RunTool(TOTEM_JOURNAL, {"verify", "--journal", file.string()});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.find("chaîne intacte"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

// The exit statuses expected in these tests: 0 intact, 1 broken, 2 an option it does not know, 3 a
// journal it cannot open, 4 not checked in full. A script can thus tell a missing journal from an
// altered one.
TEST(JournalVerifyTool, AJournalItCannotReadIsNotCalledBroken) {
    TempDir dir;
    const auto none = dir.Path() / "none.sqlite";
    EXPECT_EQ(RunTool(TOTEM_JOURNAL, {"verify", "--journal", none.string()}).status, 3);
    EXPECT_EQ(RunTool(TOTEM_JOURNAL, {"verify", "--jour"}).status, 2);
}

}  // namespace
}  // namespace totem::testing
