// The SQLite helpers on a real file: the connection as both services open
// it, a statement's values as stored, the migration runner in its two ways
// of committing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sqlite/connection.h"
#include "sqlite/migrate.h"
#include "sqlite/statement.h"
#include "tests/ports_home.h"

namespace totem::sqlite {
namespace {

using namespace std::chrono_literals;

// Exercises the SQLite helpers against a real file in a temporary directory that the fixture owns.
// The tests get their connections from Opened() and mostly read results back through Int(), so a
// helper's claim is checked against what SQLite itself reports. The migration tests build plans
// from Sql() steps with PlanOf(), whose callbacks turn each kind of failure into differently
// worded text; the error string then tells which path Migrate took. Two fixed step lists, one that
// works and one that fails at its last step, serve all of them.
constexpr int kWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class SqliteTest : public ::testing::Test {
protected:
    // Declared before path, which is built from it: members are initialised in declaration order.
    testing::TempDir dir;
    std::string path = (dir.Path() / "f.sqlite").string();

    // A failed open is recorded without stopping the test, and the caller gets an empty
    // Connection. Each call opens one more connection to the same file, which the data_version
    // test relies on.
    Connection Opened() {
        auto c = Open(path, kWrite, 5s);
        EXPECT_TRUE(c) << (c ? "" : c.error().words);
        return c ? std::move(*c) : Connection();
    }
    // Returns -1 when the query fails, a value no test here expects, so a failure cannot pass for
    // a result.
    static int Int(sqlite3* db, const char* sql) {
        const auto v = IntOf(db, sql);
        EXPECT_TRUE(v) << (v ? "" : v.error().words);
        return v.value_or(-1);
    }
};

TEST_F(SqliteTest, OpensWaitingForLocksAndWritesAhead) {
    Connection c = Opened();
    ASSERT_TRUE(WriteAhead(c.get()));
    EXPECT_EQ(Int(c.get(), "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(Int(c.get(), "PRAGMA synchronous"), 2);  // FULL
    EXPECT_EQ(Int(c.get(), "PRAGMA foreign_keys"), 1);
    Statement mode;
    ASSERT_TRUE(mode.Prepare(c.get(), "PRAGMA journal_mode"));
    Use q(mode.get());
    ASSERT_EQ(q.Step(), SQLITE_ROW);
    EXPECT_EQ(q.ColText(0), "wal");
}

TEST_F(SqliteTest, AFailureCarriesItsCodeAndSqlitesWords) {
    // SQLITE_OPEN_CREATE creates a missing file but not a missing directory, hence
    // SQLITE_CANTOPEN.
    const auto missing = Open((dir.Path() / "none" / "f.sqlite").string(), kWrite, 1s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, SQLITE_CANTOPEN);
    EXPECT_EQ(missing.error().words, "unable to open database file");

    Connection c = Opened();
    const auto r = Exec(c.get(), "INSERT INTO nowhere VALUES (1)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_ERROR);
    EXPECT_EQ(r.error().words, "no such table: nowhere");  // the connection's own message
    // A code the connection's message is not about is told by SQLite's text.
    EXPECT_EQ(FailureOf(c.get(), SQLITE_FULL).words, sqlite3_errstr(SQLITE_FULL));
    // With no connection there is no message to read, so the words can only come from the code.
    EXPECT_EQ(FailureOf(nullptr, SQLITE_NOMEM).words, sqlite3_errstr(SQLITE_NOMEM));
    Statement bad;
    EXPECT_EQ(bad.Prepare(c.get(), "SELEC 1").error().code, SQLITE_ERROR);
}

TEST_F(SqliteTest, ValuesGoInAndComeBackAsStored) {
    Connection c = Opened();
    // Columns without a declared type leave bound values unconverted, so what is read back is what
    // was bound.
    ASSERT_TRUE(Exec(c.get(), "CREATE TABLE t (a, b, c, d, e, f)"));
    const Instant at{1'798'092'000'123ms};
    Statement insert, select;
    ASSERT_TRUE(insert.Prepare(c.get(), "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    // Column c is selected twice: index 2 is read as a time, index 6 as the raw integer behind it.
    ASSERT_TRUE(select.Prepare(c.get(), "SELECT a, b, c, d, e, f, c FROM t"));
    {
        Use u(insert.get());
        // Parameters count from 1 and columns from 0, so ?2 comes back as column 1. The explicit
        // length 3 keeps the bytes after the NUL; built from the bare literal, the string would be
        // just "a".
        u.Text(1, std::string("a\0b", 3)).Int(2, -7).Time(3, at);
        u.MaybeInt(4, std::nullopt).MaybeTime(5, std::nullopt).Blob(6, std::string("\x01\x00", 2));
        ASSERT_EQ(u.Step(), SQLITE_DONE);
    }
    Use q(select.get());
    ASSERT_EQ(q.Step(), SQLITE_ROW);
    EXPECT_EQ(q.ColText(0), std::string("a\0b", 3));
    EXPECT_EQ(q.ColInt(1), -7);
    EXPECT_EQ(q.ColTime(2), at);
    EXPECT_EQ(q.ColInt(6), 1'798'092'000'123);  // milliseconds since 1970 UTC
    EXPECT_EQ(q.ColMaybeInt(3), std::nullopt);
    EXPECT_EQ(q.ColMaybeTime(4), std::nullopt);
    EXPECT_EQ(q.ColMaybeTime(2), at);
    EXPECT_EQ(q.ColBlob(5), std::string("\x01\x00", 2));
    // Read as text, a NULL gives an empty string; only the Maybe readers tell the two apart.
    EXPECT_EQ(q.ColText(3), "");
}

// A read left open would keep its snapshot of the file, and a value bound
// for one query would be used by the next.
TEST_F(SqliteTest, AStatementIsResetAndUnboundWhenItsUseEnds) {
    Connection c = Opened();
    Statement s;
    // The second row leaves the statement unfinished after one step, so only the end of the Use
    // can reset it.
    ASSERT_TRUE(s.Prepare(c.get(), "SELECT ?1 UNION ALL SELECT 2"));
    {
        Use u(s.get());
        u.Int(1, 1);
        ASSERT_EQ(u.Step(), SQLITE_ROW);
        EXPECT_EQ(u.ColInt(0), 1);
        EXPECT_TRUE(sqlite3_stmt_busy(s.get()));
    }
    EXPECT_FALSE(sqlite3_stmt_busy(s.get()));
    Use again(s.get());
    ASSERT_EQ(again.Step(), SQLITE_ROW);
    // Nothing was bound this time, and an unbound parameter is NULL. A binding left over from the
    // first use would read 1.
    EXPECT_EQ(again.ColMaybeInt(0), std::nullopt);
}

using Done = tl::expected<void, std::string>;

// The lambda holds its own copy of the SQL, because the step runs long after this call has
// returned. The error is SQLite's text alone; any step number is added by the plan's stepFailed.
Step<std::string> Sql(int version, std::string sql) {
    return {version, [sql](sqlite3* db) -> Done {
                if (auto r = Exec(db, sql.c_str()); !r) return tl::unexpected(r.error().words);
                return {};
            }};
}

Plan<std::string> PlanOf(const std::vector<Step<std::string>>& steps, Commit commit) {
    return {.steps = steps,
            .commit = commit,
            .failed = [](const Failure& f) { return f.words; },
            .newer = [](int found, int known) {
                return "version " + std::to_string(found) + " > " + std::to_string(known);
            },
            .ours = {},
            .stepFailed = [](int v, std::string e) { return "step " + std::to_string(v) + ": " + e; }};
}

const std::vector<Step<std::string>> kFirst{Sql(1, "CREATE TABLE a (x); INSERT INTO a VALUES (1);")};
// Starts with kFirst's own step, so a file migrated with kFirst has only steps 2 and 3 left to
// run. It must be defined after kFirst, which it reads during initialisation. Step 3 creates b
// before it fails, so a missing b proves that the step's own work was rolled back.
const std::vector<Step<std::string>> kBroken{
    kFirst[0], Sql(2, "ALTER TABLE a ADD COLUMN y; UPDATE a SET y = 2;"),
    Sql(3, "CREATE TABLE b (x); INSERT INTO nowhere VALUES (1);")};

TEST_F(SqliteTest, EachStepKeepsTheStepsBeforeTheOneThatFailed) {
    Connection c = Opened();
    const auto r = Migrate(c.get(), PlanOf(kBroken, Commit::EachStep));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "step 3: no such table: nowhere");
    // Steps 1 and 2 were committed with their version numbers; step 3 left neither its number nor
    // its table.
    EXPECT_EQ(Int(c.get(), "PRAGMA user_version"), 2);
    EXPECT_EQ(Int(c.get(), "SELECT y FROM a"), 2);
    EXPECT_EQ(Int(c.get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'b'"), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(c.get()));  // nothing left open
}

TEST_F(SqliteTest, TogetherRunsEveryStepOrNone) {
    Connection c = Opened();
    ASSERT_TRUE(Migrate(c.get(), PlanOf(kFirst, Commit::Together)));
    // The file is at version 1, so steps 2 and 3 share one transaction and the failure in 3 also
    // undoes the column added by 2. The error arrives without the "step 3: " prefix that EachStep
    // gives.
    const auto r = Migrate(c.get(), PlanOf(kBroken, Commit::Together));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no such table: nowhere");
    EXPECT_EQ(Int(c.get(), "PRAGMA user_version"), 1);
    EXPECT_EQ(Int(c.get(), "SELECT count(*) FROM pragma_table_info('a')"), 1);  // no y
    EXPECT_TRUE(sqlite3_get_autocommit(c.get()));
}

// Together writes even when nothing is left to run: the proof that the file
// takes a commit. EachStep leaves an up-to-date file alone.
TEST_F(SqliteTest, OnlyTogetherWritesAFileAlreadyUpToDate) {
    for (const Commit commit : {Commit::Together, Commit::EachStep}) {
        SCOPED_TRACE(commit == Commit::Together ? "together" : "each step");
        // Each round needs a file at version 0. The previous round's connections were closed at
        // the end of the loop body.
        std::filesystem::remove(path);
        Connection c = Opened();
        Connection other = Opened();
        ASSERT_TRUE(Migrate(c.get(), PlanOf(kFirst, commit)));
        // data_version changes only when a different connection commits, so it is read through
        // other, not through c, and both readings must come from the same connection to be
        // comparable.
        const int seen = Int(other.get(), "PRAGMA data_version");
        ASSERT_TRUE(Migrate(c.get(), PlanOf(kFirst, commit)));
        EXPECT_EQ(Int(other.get(), "PRAGMA data_version") != seen, commit == Commit::Together);
        EXPECT_EQ(Int(c.get(), "SELECT count(*) FROM a"), 1);  // the step ran once
    }
}

TEST_F(SqliteTest, RefusesAFileNotOursOrNewerAndChangesNothing) {
    struct Case {
        const char* name;
        int version;
        bool ours;
        std::string error;
    };
    // The plan's last step is 3, so 9 is too new. The second case fails both checks and expects
    // "not ours", which fixes their order: ownership first. The third has version 0, which would
    // otherwise be migrated like a new file.
    const Case cases[] = {
        {"newer", 9, true, "version 9 > 3"},
        {"not ours, even newer", 9, false, "not ours"},
        {"not ours", 0, false, "not ours"},
    };
    for (const Case& k : cases) {
        for (const Commit commit : {Commit::Together, Commit::EachStep}) {
            SCOPED_TRACE(k.name);
            std::filesystem::remove(path);
            Connection c = Opened();
            ASSERT_TRUE(Exec(c.get(), ("PRAGMA user_version = " + std::to_string(k.version)).c_str()));
            auto plan = PlanOf(kBroken, commit);
            // Captures k by reference, which is fine because the plan does not outlive the
            // iteration.
            plan.ours = [&](sqlite3*) -> Done {
                if (!k.ours) return tl::unexpected(std::string("not ours"));
                return {};
            };
            const auto r = Migrate(c.get(), plan);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), k.error);
            EXPECT_EQ(Int(c.get(), "PRAGMA user_version"), k.version);
            EXPECT_EQ(Int(c.get(), "SELECT count(*) FROM sqlite_schema"), 0);
            EXPECT_TRUE(sqlite3_get_autocommit(c.get()));
        }
    }
}

}  // namespace
}  // namespace totem::sqlite
