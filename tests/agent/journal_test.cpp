// The journal on a real SQLite file: what is written is read back, also by a
// second connection and after the file is opened again; a journal of the
// first release opens with all it held; a read never waits behind a write;
// a disk that fills, a file that cannot be written.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "journal/journal_chain_sql.h"
#include "journal/journal_queries.h"
#include "journal/journal_sql.h"
#include "platform/utc_time.h"
#include "tests/agent/journal_rows.h"
#include "tests/agent/private_mount.h"
#include "tests/agent/sql_peer.h"
#include "tests/ports_home.h"

namespace totem::journal {
namespace {

using namespace std::chrono_literals;
using namespace testing::journal_rows;
using testing::TempDir;

using Sql = testing::SqlPeer;

// gtest builds a new fixture, and so a new dir_, for each test. Within one test, Open and File
// lead to the same file, so the journal can be closed and opened again, or looked at from beside
// with Sql.
class JournalTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return dir_.Path() / kJournalFile; }
    std::unique_ptr<Journal> Open(JournalOptions o = {}) { return OpenAt(File(), o); }
    TempDir dir_;
};

// Leaves three sets in different situations before closing: `a` acknowledged, `b` failed with a
// time to try again, `c` waiting for its hour. After reopening, what is still to do (b, c) and
// what the sign shows (a) can come from the file alone.
TEST_F(JournalTest, SetsAndExchangesSurviveReopening) {
    PriceSet a = NewSet("route", kT0), b = NewSet("route", kT0 + 1s),
             c = NewSet("caisse", kT0 + 2s);
    c.at = kT0 + 8s;
    {
        auto j = Open();
        Add(*j, a);
        Add(*j, b);
        Add(*j, c);
        EXPECT_LT(a.id, b.id);
        a.state = SetState::Sending;
        a.attempts = 1;
        ASSERT_TRUE(j->UpdateSet(a, "envoi", kOrRefuse));
        a.state = SetState::Applied;
        a.updatedAt = kT0 + 500ms;
        // One call records the exchange and the set's new state, so the set is changed before it
        // is passed. The exchange's own time, kT0 + 100 ms, comes back later as ackAt, not the
        // set's updatedAt of 500 ms.
        const auto e = j->AddExchange(NewExchange(a, kT0 + 100ms, "acknowledged"), a, kOrRefuse);
        ASSERT_TRUE(e);
        EXPECT_GT(*e, 0);
        b.state = SetState::Failed;
        b.retryAt = kT0 + 3s;
        ASSERT_TRUE(j->AddExchange(NewExchange(b, kT0 + 1100ms, "not_acknowledged"), b, kKeep));
    }
    auto j = Open();
    const auto open = j->OpenSets();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].id, b.id);
    EXPECT_EQ(open[0].state, SetState::Failed);
    EXPECT_EQ(open[0].retryAt, kT0 + 3s);
    EXPECT_EQ(open[1].at, kT0 + 8s);
    EXPECT_EQ(open[1].display, "caisse");

    const auto shown = j->LastApplied("route");
    ASSERT_TRUE(shown);
    // `b` was sent after `a` but not acknowledged, so the sign still shows `a`.
    EXPECT_EQ(shown->set.id, a.id);
    EXPECT_EQ(shown->set.prices, a.prices);
    EXPECT_EQ(shown->set.version, "v7");
    EXPECT_EQ(shown->set.origin, Origin::Mqtt);
    EXPECT_EQ(shown->set.attempts, 1);
    EXPECT_EQ(shown->ackAt, kT0 + 100ms);
    EXPECT_FALSE(j->LastApplied("caisse"));
    // `a` and `b` both carry v7 from Mqtt, and the newer one is given. With another origin, the
    // same version finds nothing.
    EXPECT_EQ(j->SetWithVersion("route", Origin::Mqtt, "v7")->id, b.id);
    EXPECT_FALSE(j->SetWithVersion("route", Origin::Api, "v7"));

    const auto last = j->LastExchange("route");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->result, "not_acknowledged");
    EXPECT_EQ(last->trace, "   0 ms → ENQ\n");
    EXPECT_EQ(last->durationMs, 42);
}

TEST_F(JournalTest, QueriesNewestFirstWithOnlyTheFiltersGiven) {
    auto j = Open();
    PriceSet a = NewSet("route", kT0), b = NewSet("caisse", kT0);
    Add(*j, a);
    Add(*j, b);
    // Odd seconds go to `a` on route and even ones to `b` on caisse: 1, 3, 5 and 2, 4. Passing
    // nullopt records an exchange without changing a set.
    for (int t = 1; t <= 5; ++t) {
        ASSERT_TRUE(j->AddExchange(NewExchange(t % 2 ? a : b, kT0 + t * 1s, "acknowledged"),
                                   std::nullopt, kOrRefuse));
    }
    ExchangeRecord sent = NewExchange(a, kT0 + 6s, "acknowledged");
    sent.display.clear();
    sent.setId.reset();
    sent.source = "totem-send";
    ASSERT_TRUE(j->AddExchange(sent, std::nullopt, kOrRefuse));

    // Names each exchange found by its seconds after kT0, so that one list shows both which were
    // found and in what order.
    auto seconds = [&](const ExchangeQuery& q) {
        std::vector<long> out;
        for (const auto& e : j->Exchanges(q)) out.push_back((e.at - kT0) / 1s);
        return out;
    };
    // The fields are display, since, set and limit. Filters add up: route together with caisse's
    // set finds nothing. `since` includes its own instant, as kT0 + 4 s gives 6, 5, 4, and the
    // limit keeps the newest.
    EXPECT_EQ(seconds({}), (std::vector<long>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(seconds({"route", {}, {}, 100}), (std::vector<long>{5, 3, 1}));
    EXPECT_EQ(seconds({"", kT0 + 4s, {}, 100}), (std::vector<long>{6, 5, 4}));
    EXPECT_EQ(seconds({"route", kT0 + 2s, {}, 100}), (std::vector<long>{5, 3}));
    EXPECT_EQ(seconds({"", {}, b.id, 100}), (std::vector<long>{4, 2}));
    EXPECT_EQ(seconds({"route", {}, b.id, 100}), (std::vector<long>{}));
    EXPECT_EQ(seconds({"", {}, {}, 2}), (std::vector<long>{6, 5}));
    // totem-send's exchanges are not a display's last state.
    EXPECT_EQ(j->LastExchange("route")->at, kT0 + 5s);
}

// The first exchange bears the later time, one hour against one second, so ordering by time would
// give `a`. The answer has to follow the order of writing, which is the order in which the sign
// got its prices.
TEST_F(JournalTest, TheLastExchangeIsTheLastWrittenWhateverTheClockSaid) {
    auto j = Open();
    PriceSet a = NewSet("route", kT0), b = NewSet("route", kT0);
    Add(*j, a);
    Add(*j, b);
    a.state = b.state = SetState::Applied;
    ASSERT_TRUE(j->AddExchange(NewExchange(a, kT0 + 1h, "acknowledged"), a, kOrRefuse));
    // The clock was set back an hour before the next one.
    ASSERT_TRUE(j->AddExchange(NewExchange(b, kT0 + 1s, "acknowledged"), b, kOrRefuse));
    EXPECT_EQ(j->LastApplied("route")->set.id, b.id);
    EXPECT_EQ(j->LastExchange("route")->setId, b.id);
}

TEST_F(JournalTest, AReaderSeesWhatTheWriterCommitted) {
    auto writer = Open();
    // Opened before the set is added: the reader has to see commits made after its own opening.
    auto reader = OpenAt(File(), {}, Journal::Mode::Read);
    PriceSet a = NewSet("route", kT0);
    Add(*writer, a);
    const auto seen = reader->Set(a.id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->prices, a.prices);
    EXPECT_FALSE(reader->Set(a.id + 1));
    EXPECT_FALSE(reader->AddSet(a));
}

TEST_F(JournalTest, AJournalThatCannotBeOpenedIsARefusalNamingTheFile) {
    const auto absent = Journal::Open((dir_.Path() / "absent" / kJournalFile).string());
    ASSERT_FALSE(absent);
    EXPECT_NE(platform::Said(absent.error()).find("absent/journal.sqlite"), std::string::npos);

    std::ofstream(dir_.Path() / "notes.txt") << "pas un journal, mais un texte assez long pour "
                                                "remplir l'en-tête d'un fichier SQLite et plus";
    // Here the file can be opened, and the refusal comes from what SQLite finds in it: Unreadable,
    // a code for which no later try is worth keeping.
    const auto text = Journal::Open((dir_.Path() / "notes.txt").string());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().code, Code::Unreadable) << platform::Said(text.error());
}

// What SQLite says, as the journal tells it: the code a worker acts on
// (kept for later or refused for good), French words, SQLite's text apart,
// and the message as the log has always given it.
TEST(JournalErrors, SqlitesFailuresAsTheJournalsCodes) {
    // `passing` goes with the code: true for Full, ReadOnly, Locked and Io, false for Unreadable
    // and Failed. SQLITE_CANTOPEN shares ReadOnly with SQLITE_READONLY but has its own words, and
    // SQLITE_IOERR_WRITE is an extended code of SQLITE_IOERR. With an empty system text, the part
    // in brackets is left out.
    const struct {
        int sqlite;
        const char* system;
        Code code;
        bool passing;  // worth keeping for a later try
        const char* said;
    } cases[]{
        {SQLITE_FULL, "full", Code::Full, true, "disque plein (système : full)"},
        {SQLITE_READONLY, "ro", Code::ReadOnly, true,
         "écriture refusée (lecture seule) (système : ro)"},
        {SQLITE_BUSY, "busy", Code::Locked, true,
         "verrouillé par un autre programme (système : busy)"},
        {SQLITE_IOERR_WRITE, "io", Code::Io, true, "erreur du disque (système : io)"},
        {SQLITE_CANTOPEN, "no", Code::ReadOnly, true,
         "fichier ou dossier inaccessible (système : no)"},
        {SQLITE_NOTADB, "not", Code::Unreadable, false,
         "fichier abîmé ou qui n'est pas un journal (système : not)"},
        {SQLITE_CONSTRAINT, "constraint", Code::Failed, false,
         "erreur SQLite (système : constraint)"},
        {SQLITE_ERROR, "", Code::Failed, false, "erreur SQLite"},
    };
    for (const auto& c : cases) {
        const Error e = sql::ErrorOf(sqlite::Failure{c.sqlite, c.system});
        EXPECT_EQ(e.code, c.code) << c.said;
        EXPECT_EQ(e.system, c.system) << c.said;
        EXPECT_EQ(platform::Said(e), c.said);
        EXPECT_EQ(sql::Passing(e), c.passing) << c.said;
        // Passing says that a write is worth keeping; `kept` says that the journal did keep one,
        // which translating an error does not do.
        EXPECT_FALSE(e.kept);
    }
}

// Each query on a journal with rows in it, as SQLite plans it: found by an
// index, never by reading a whole table or sorting what it found.
TEST_F(JournalTest, EveryQueryFindsItsRowsByAnIndex) {
    {
        auto j = Open();
        for (int i = 0; i < 50; ++i) {
            PriceSet s = NewSet(i % 2 ? "route" : "caisse", kT0 + i * 1s);
            Add(*j, s);
            s.state = SetState::Applied;
            ASSERT_TRUE(j->AddExchange(NewExchange(s, kT0 + i * 1s, "acknowledged"), s, kOrRefuse));
        }
    }
    namespace q = queries;
    // The names are more than labels: one that begins with "exchanges" or "old" must also show
    // USING in its plan, by the check at the end of the loop.
    std::vector<std::pair<std::string, std::string>> queries{
        {"open sets", q::kOpenSets},
        {"a set", q::kSet},
        {"a set by version", q::kSetWithVersion},
        {"a display's shown set", q::kLastApplied},
        {"a display's last exchange", q::kLastExchange},
        {"a display's acknowledged sets", q::kAppliedHistory},
        {"a set's changes, for retention", q::kSetEventPlaces},
        {"the set shown at an instant", q::kAppliedBefore},
        {"the displays", q::kDisplayIds},
        {"a display's exchanges of a period", q::kExchangesBetween},
        {"the chain's head", sql::HeadSql()},
        {"the chain's walk", sql::WalkSql(chain::Exchanges())},
        {"every display's shown set", q::kShownExchanges},
        {"old exchanges", q::kOldExchanges},
        {"old sets", q::kOldSets},
        {"a set has exchanges", q::kSetHasExchanges},
    };
    // The text of ExchangesSql depends on the filters given, so the eight combinations are planned
    // one by one, from "exchanges" to "exchanges of a display since of a set".
    for (const bool display : {false, true}) {
        for (const bool since : {false, true}) {
            for (const bool set : {false, true}) {
                ExchangeQuery e;
                if (display) e.display = "route";
                if (since) e.since = kT0;
                if (set) e.setId = 3;
                queries.emplace_back("exchanges" + std::string(display ? " of a display" : "") +
                                         (since ? " since" : "") + (set ? " of a set" : ""),
                                     q::ExchangesSql(e));
            }
        }
    }
    Sql sql(File());
    for (const auto& [name, text] : queries) {
        std::string plan;
        // EXPLAIN QUERY PLAN gives the plan as rows without running the query. An empty plan would
        // pass the checks for scans and sorts, hence the assertion after it.
        for (const auto& row : sql.Rows("EXPLAIN QUERY PLAN " + text)) plan += row + "\n";
        ASSERT_FALSE(plan.empty()) << name;
        std::istringstream lines(plan);
        for (std::string line; std::getline(lines, line);) {
            // "SCAN t" reads all of t; "SCAN t USING INDEX i" walks an index
            // in the order asked, stopped by LIMIT or by a partial index.
            for (const char* table : {"price_sets", "exchanges", "set_events"}) {
                // The space or the end of the line required after the name keeps a longer table
                // name that begins the same way from matching.
                const std::string scan = std::string("SCAN ") + table;
                const auto at = line.find(scan);
                const bool whole =
                    at != std::string::npos && line.find(" USING ", at) == std::string::npos &&
                    (line.size() == at + scan.size() || line[at + scan.size()] == ' ');
                EXPECT_FALSE(whole) << name << " reads all of " << table << ":\n" << plan;
            }
            // SQLite plans a sort as USE TEMP B-TREE, for instance FOR ORDER BY: the rows are
            // gathered first, so a LIMIT would no longer stop the reading early.
            EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << name << " sorts:\n" << plan;
        }
        if (name.find("exchanges") == 0 || name.find("old") == 0) {
            EXPECT_NE(plan.find("USING"), std::string::npos) << name << ":\n" << plan;
        }
    }
}

// A report reads one display's declaration checks: of the period, and the
// last of each product before it, both as a range of that display's index,
// never the whole table nor every display's rows of the period.
TEST_F(JournalTest, AReportsChecksOfOneDisplayAreARangeOfItsIndex) {
    {
        auto j = Open();
        journal::DeclarationCheckRecord c;
        c.product = "go";
        c.fuel = "Gazole";
        c.state = "conforme";
        // One check a minute, odd ones on route and even ones on caisse: the two displays
        // alternate in time, so a range of instants alone would take in both.
        for (int i = 0; i < 50; ++i) {
            c.display = i % 2 ? "route" : "caisse";
            c.at = kT0 + i * 1min;
            ASSERT_TRUE(j->AddDeclarationCheck(c, kOrRefuse));
        }
    }
    Sql sql(File());
    namespace q = queries;
    for (const auto& [name, text] : {std::pair{"before the period", q::ChecksBeforeSql(true)},
                                     std::pair{"in the period", q::ChecksBetweenSql(true)}}) {
        std::string plan;
        for (const auto& row : sql.Rows("EXPLAIN QUERY PLAN " + text)) plan += row + "\n";
        // The expected text stops after at_ms because the two queries bound it differently. The
        // equality on display has to come first, so that the range lies within one display's part
        // of the index.
        EXPECT_NE(plan.find("SEARCH declaration_checks USING INDEX declaration_checks_display "
                            "(display=? AND at_ms"),
                  std::string::npos)
            << name << ":\n" << plan;
        EXPECT_EQ(plan.find("SCAN declaration_checks"), std::string::npos) << name << ":\n" << plan;
    }
}

// Gives the whole file as one text. A path that does not open gives an empty text and no error
// here; the callers notice it by the rows they then miss.
std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(JournalTest, AJournalOfTheFirstReleaseOpensWithEverySetAndExchange) {
    {
        Sql old(File());
        ASSERT_TRUE(old.Exec(ReadText(TOTEM_FIXTURES "/journal-1.0.0.1.sql")));
        // user_version is 0 until something sets it, so the first release's file bears no schema
        // number. Opening it below has to bring it to 4.
        ASSERT_EQ(old.Rows("PRAGMA user_version"), std::vector<std::string>{"0"});
    }
    // The first pass converts the file and the second opens the converted one: the same answers
    // show that nothing was lost and that converting is not done twice. Set 7, added at the end of
    // the first pass, is the one difference.
    for (int pass = 0; pass < 2; ++pass) {
        auto j = Open();
        ASSERT_TRUE(j);
        std::vector<std::int64_t> open;
        for (const auto& s : j->OpenSets()) open.push_back(s.id);
        const std::vector<std::int64_t> wanted =
            pass == 0 ? std::vector<std::int64_t>{3, 5, 6} : std::vector<std::int64_t>{3, 5, 6, 7};
        EXPECT_EQ(open, wanted);
        const auto shown = j->LastApplied("route");
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->set.id, 2);
        EXPECT_EQ(shown->set.prices[0], "1,909");
        EXPECT_EQ(shown->set.origin, Origin::Web);
        EXPECT_EQ(platform::FormatUtc(shown->ackAt), "2026-12-24T23:11:53.633Z");
        EXPECT_EQ(j->Set(4)->state, SetState::Cancelled);
        EXPECT_EQ(j->Set(3)->at, platform::ParseRfc3339("2030-01-01T06:00:00+01:00"));
        EXPECT_EQ(j->Set(5)->retryAt, FromUnixMs(1798153916000));
        EXPECT_EQ(j->SetWithVersion("caisse", Origin::Mqtt, "r7")->id, 6);
        EXPECT_EQ(j->Exchanges({}).size(), 4u);
        EXPECT_EQ(j->Exchanges({"", {}, 5, 10}).at(0).diagnosis, "no_answer_to_enq");
        EXPECT_EQ(j->LastExchange("caisse")->durationMs, 301);
        EXPECT_EQ(j->Exchanges({"", {}, {}, 1}).at(0).source, "totem-send");
        if (pass == 0) {
            // Written in the new schema beside what the old one wrote.
            PriceSet s = NewSet("route", platform::SystemNow());
            Add(*j, s);
            EXPECT_EQ(s.id, 7);
        }
    }
    Sql sql(File());
    EXPECT_EQ(sql.Rows("PRAGMA user_version"), std::vector<std::string>{"4"});
    EXPECT_EQ(sql.Rows("SELECT count(*) FROM set_events"), std::vector<std::string>{"14"});
    // Chained in the order things happened, then in the order written: 6
    // sets, 13 changes and 4 exchanges of 1.0.0.1, the keyed chain's start,
    // then set 7 and its change.
    const auto j = OpenAt(File(), {}, Journal::Mode::Read);
    const auto chain = j->VerifyChain();
    ASSERT_TRUE(chain) << platform::Said(chain.error());
    EXPECT_TRUE(chain->Intact()) << chain->broken->what;
    EXPECT_EQ(chain->rows, 26);
    EXPECT_EQ(chain->keyedFrom, 24);
    EXPECT_EQ(sql.Rows("SELECT chain_seq FROM price_sets WHERE id = 7"),
              std::vector<std::string>{"25"});
}

// The market's history: a point per day and product, the day's last reading
// standing; retention takes the old days with the rest; a journal of schema
// 3 gains the table and keeps its chain.
TEST_F(JournalTest, TheMarketsHistoryADayPerProduct) {
    JournalOptions o;
    o.keepDays = 400;
    // Midnight UTC, so that the readings at 1, 2 and 3 hours fall on one day whatever the time the
    // test runs at.
    const Instant today = std::chrono::floor<std::chrono::days>(platform::SystemNow());
    const Instant old = today - std::chrono::days(500);
    {
        auto j = Open(o);
        ASSERT_TRUE(j->AddMarketPoints({{old + 8h, "go", 1659, 1701.5}}));
        ASSERT_TRUE(j->AddMarketPoints(
            {{today + 1h, "go", 1829, 1809.0}, {today + 1h, "sp98", std::nullopt, 1929.0}}));
        // Later the same day: replaces the morning's.
        ASSERT_TRUE(j->AddMarketPoints({{today + 2h, "go", 1819, 1799.5}}));
        const auto all = j->MarketHistory(old - std::chrono::days(1));
        // Four readings were written and one replaced another, so three stay. Their order is not
        // that of the readings' times: go at 2 h comes before sp98 at 1 h.
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0].at, old + 8h);
        EXPECT_EQ(all[0].median, 1701.5);
        EXPECT_EQ(all[1].product, "go");
        EXPECT_EQ(all[1].at, today + 2h);
        EXPECT_EQ(all[1].ours, 1819);
        EXPECT_EQ(all[1].median, 1799.5);
        EXPECT_EQ(all[2].product, "sp98");
        EXPECT_EQ(all[2].ours, std::nullopt);
        EXPECT_EQ(j->MarketHistory(today).size(), 2u);
        // Takes the point of 500 days ago, beyond the 400 kept; today's two stay.
        ASSERT_TRUE(j->Prune());
        EXPECT_EQ(j->MarketHistory(old - std::chrono::days(1)).size(), 2u);
    }
    {
        Sql sql(File());
        // Makes the file look like one of schema 3, which had no market table. The points are lost
        // with it, yet the chain still verifies at the end: market points are not among the
        // chained rows.
        ASSERT_TRUE(sql.Exec("DROP TABLE market_history; PRAGMA user_version = 3"));
    }
    auto j = Open(o);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->MarketHistory(old).empty());
    ASSERT_TRUE(j->AddMarketPoints({{today + 3h, "go", 1829, 1809.0}}));
    EXPECT_EQ(j->MarketHistory(today).size(), 1u);
    Sql sql(File());
    EXPECT_EQ(sql.Rows("PRAGMA user_version"), std::vector<std::string>{"4"});
    const auto chain = OpenAt(File(), {}, Journal::Mode::Read)->VerifyChain();
    ASSERT_TRUE(chain) << platform::Said(chain.error());
    EXPECT_TRUE(chain->Intact());
}

// A journal chained before the key entered the chain keeps every row and
// every plain link; its keyed chain starts after its last row, keyed over
// that row's hash.
TEST_F(JournalTest, AJournalChainedWithoutTheKeyKeepsItsRowsAndIsKeyedAfterThem) {
    // The hash of place 24, the last link in journal-2.sql; it has to change whenever that
    // fixture's rows do.
    const std::string oldHead = "8d52f47f8b13d0ad39e6a927c087472d62fa54e557cf6de21c5c55800592baed";
    {
        Sql old(File());
        ASSERT_TRUE(old.Exec(ReadText(TOTEM_FIXTURES "/journal-2.sql")));
    }
    {
        // Read as it is, it is not called intact: anyone could have linked it.
        const auto before = OpenAt(File(), {}, Journal::Mode::Read)->VerifyChain();
        ASSERT_TRUE(before);
        // Not broken and not intact are separate answers: the plain links agree, but keyedFrom is
        // 0, as the journal has no keyed chain yet.
        EXPECT_FALSE(before->broken);
        EXPECT_FALSE(before->Intact());
        EXPECT_EQ(before->keyedFrom, 0);
        EXPECT_EQ(before->rows, 24);
        EXPECT_EQ(before->headHash, oldHead);
    }
    Sql sql(File());
    const std::string hashes = "SELECT hex(chain_hash) FROM exchanges ORDER BY chain_seq";
    // Taken before the journal is opened to write, which adds the keyed start, and compared
    // afterwards to show that the old links were not made again.
    const auto oldHashes = sql.Rows(hashes);
    {
        auto j = Open();
        ASSERT_TRUE(j);
        PriceSet s = NewSet("route", platform::SystemNow());
        Add(*j, s);
    }
    EXPECT_EQ(sql.Rows("PRAGMA user_version"), std::vector<std::string>{"4"});
    EXPECT_EQ(sql.Rows(hashes), oldHashes);
    EXPECT_EQ(sql.Rows("SELECT chain_seq FROM chain_keyed"), std::vector<std::string>{"25"});
    const auto j = OpenAt(File(), {}, Journal::Mode::Read);
    const auto chain = j->VerifyChain();
    ASSERT_TRUE(chain) << platform::Said(chain.error());
    EXPECT_TRUE(chain->Intact()) << (chain->broken ? chain->broken->what : chain->unchecked);
    EXPECT_EQ(chain->keyedFrom, 25);
    EXPECT_EQ(chain->rows, 27);  // 24 before the key, its start, a set and its change
    EXPECT_EQ(j->Exchanges({}).size(), 5u);
}

TEST_F(JournalTest, AJournalOfANewerReleaseIsRefusedNotRewritten) {
    { auto j = Open(); }
    {
        Sql sql(File());
        ASSERT_TRUE(sql.Exec("PRAGMA user_version = 9"));
    }
    // Reading is refused as well as writing, since a newer schema may hold rows this code would
    // misread. The 9 read at the end shows that neither attempt put the number back to 4.
    for (const auto mode : {Journal::Mode::Write, Journal::Mode::Read}) {
        const auto j = Journal::Open(File().string(), mode);
        ASSERT_FALSE(j);
        EXPECT_EQ(j.error().code, Code::Unreadable);
        EXPECT_NE(platform::Said(j.error()).find("plus récente"), std::string::npos)
            << platform::Said(j.error());
        EXPECT_NE(platform::Said(j.error()).find(File().string()), std::string::npos)
            << platform::Said(j.error());
    }
    Sql sql(File());
    EXPECT_EQ(sql.Rows("PRAGMA user_version"), std::vector<std::string>{"9"});
}

// Another program holds the file's write lock: the write waits for it, the
// reads do not wait for the write.
TEST_F(JournalTest, AReadAnswersWhileTheWriterWaitsForTheFile) {
    JournalOptions o;
    // Far longer than the pause below, so that the write goes on waiting for the lock instead of
    // giving up while the reads are checked.
    o.busyTimeout = 20s;
    auto j = Open(o);
    PriceSet a = NewSet("route", kT0);
    Add(*j, a);

    Sql other(File());
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take it only at its first write.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    PriceSet b = NewSet("route", kT0 + 1s);
    // Runs on its own thread with `j` and `b` by reference, so both must outlive the future. If an
    // assertion below returns early, the future's destructor waits for AddSet, which can then last
    // until busyTimeout because `other` still holds the lock.
    auto write = std::async(std::launch::async, [&] { return j->AddSet(b); });
    // Long enough for the write to be waiting; the reads below do not
    // depend on it being so.
    std::this_thread::sleep_for(200ms);
    const auto seen = j->Set(a.id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->prices, a.prices);
    EXPECT_EQ(j->OpenSets().size(), 1u);
    EXPECT_EQ(j->Exchanges({}).size(), 0u);
    EXPECT_EQ(write.wait_for(0s), std::future_status::timeout) << "the write ended while locked";

    ASSERT_TRUE(other.Exec("COMMIT"));
    const auto id = write.get();
    ASSERT_TRUE(id) << platform::Said(id.error());
    EXPECT_EQ(j->OpenSets().size(), 2u);
}

TEST_F(JournalTest, RetentionRemovesOldRowsButKeepsWhatADisplayShowsAndWhatIsOpen) {
    JournalOptions o;
    o.keepDays = 400;
    auto j = Open(o);
    const Instant old = platform::SystemNow() - std::chrono::days(500);
    const Instant recent = platform::SystemNow() - std::chrono::days(10);
    // Adds a set and has it acknowledged at the same instant, giving back its id. EXPECT is used
    // because ASSERT cannot return from a function that has a result.
    auto applied = [&](const std::string& display, Instant at) {
        PriceSet s = NewSet(display, at);
        Add(*j, s);
        s.state = SetState::Applied;
        EXPECT_TRUE(j->AddExchange(NewExchange(s, at, "acknowledged"), s, kOrRefuse));
        return s.id;
    };
    const auto gone = applied("route", old);
    const auto routeShows = applied("route", old + 1h);  // still on the sign
    const auto caisseWas = applied("caisse", old);
    const auto caisseShows = applied("caisse", recent);
    PriceSet waiting = NewSet("caisse", old);  // open for 500 days: kept
    waiting.at = platform::SystemNow() + std::chrono::days(1);
    Add(*j, waiting);
    // An exchange tied to no display and no set, as totem-send's are: nothing shown or open
    // depends on it, so its age alone decides.
    ExchangeRecord sent = NewExchange(waiting, old, "acknowledged");
    sent.display.clear();
    sent.setId.reset();
    ASSERT_TRUE(j->AddExchange(sent, std::nullopt, kOrRefuse));

    std::int64_t removed = 0;
    // Retention may take several calls, each giving the number it removed, so it is called until
    // it gives 0. The bound of 10 ends the loop if it never does.
    for (int batch = 0; batch < 10; ++batch) {
        const auto r = j->Prune();
        ASSERT_TRUE(r) << platform::Said(r.error());
        if (*r == 0) break;
        removed += *r;
    }
    EXPECT_EQ(removed, 5);  // two sets, their two exchanges, totem-send's exchange
    EXPECT_FALSE(j->Set(gone));
    EXPECT_FALSE(j->Set(caisseWas));
    EXPECT_TRUE(j->Set(routeShows));
    EXPECT_TRUE(j->Set(caisseShows));
    EXPECT_TRUE(j->Set(waiting.id));
    EXPECT_EQ(j->LastApplied("route")->set.id, routeShows);
    EXPECT_EQ(j->LastApplied("caisse")->set.id, caisseShows);
    EXPECT_EQ(j->Exchanges({}).size(), 2u);
    Sql sql(File());
    // A removed set's changes have to go with it, although they are not in the count of 5.
    EXPECT_EQ(sql.Rows("SELECT count(*) FROM set_events WHERE set_id IN (" + std::to_string(gone) +
                       ", " + std::to_string(caisseWas) + ")"),
              std::vector<std::string>{"0"});
}

// The disk fills under the journal (a 256 KiB filesystem of its own):
// nothing new is taken, what the caller asked to keep is kept and written
// once there is room again, and the health says both, once each.
TEST(JournalOnAFullDisk, KeepsWhatItMustAndWritesItWhenThereIsRoomAgain) {
    TempDir dir;
    // The lambda reports by text instead of gtest's macros: each failed check adds a line, an
    // early return gives the reason it could not go on, and an empty string means success. The
    // text is compared at the end as report.failures.
    const auto report = testing::InPrivateMounts([&]() -> std::string {
        if (auto e = testing::MountTmpfs(dir.Path(), 256 * 1024); !e.empty()) return e;
        std::string failures;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) failures += what + "\n";
        };
        JournalOptions o;
        o.retryEvery = 50ms;
        const auto path = dir.Path() / kJournalFile;
        auto opened = Journal::Open(path.string(), Journal::Mode::Write, o);
        if (!opened) return "open : " + platform::Said(opened.error());
        Journal& j = **opened;
        std::vector<JournalHealth> changes;
        std::mutex m;
        j.OnHealthChange([&](const JournalHealth& h) {
            // A change can come while the test's own thread is only polling Health, so the list is
            // guarded here and where it is read.
            std::lock_guard l(m);
            changes.push_back(h);
        });
        PriceSet a = NewSet("route", kT0);
        const auto id = j.AddSet(a);
        if (!id) return "first set : " + platform::Said(id.error());
        a.id = *id;

        if (!testing::FillUp(dir.Path() / "filler")) return "filler not made";
        // AddSet has no Keep argument: the caller learns at once that the set was not taken, and
        // `kept` is false.
        const auto refused = j.AddSet(NewSet("route", kT0 + 1s));
        check(!refused, "a set was taken on a full disk");
        if (!refused) return failures;
        check(!refused.error().kept, "a refused set was kept");
        check(platform::Said(refused.error()).find("disque plein") != std::string::npos,
              "reason: " + platform::Said(refused.error()));
        a.state = SetState::Sending;
        a.attempts = 1;
        // With UntilWritten the call still reports the failure, but with `kept` true: the journal
        // holds the state, gives it back from Set and counts it in `waiting` until it is written.
        const auto kept = j.UpdateSet(a, "envoi", kKeep);
        check(!kept && kept.error().kept, "the state to keep was not kept");
        check(j.Set(a.id)->state == SetState::Sending, "the kept state is not read back");
        const JournalHealth h = j.Health();
        check(!h.writable && h.since && h.waiting == 1, "health while full");
        check(h.reason.find("disque plein") != std::string::npos, "health reason: " + h.reason);

        std::filesystem::remove(dir.Path() / "filler");
        const auto until = std::chrono::steady_clock::now() + 20s;
        // The test writes nothing more from here: the journal has to try again by itself, every 50
        // ms. If the 20 s run out first, the check after the loop says so.
        while (!j.Health().writable && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        check(j.Health().writable && j.Health().waiting == 0, "not written again with room");
        // A second connection, because `j` would also give back a state that it only holds in
        // memory.
        auto reader = Journal::Open(path.string(), Journal::Mode::Read);
        check(reader && (*reader)->Set(a.id)->state == SetState::Sending,
              "the kept state is not on the disk");
        // Written late, chained in the order it was written.
        const auto chain = reader ? (*reader)->VerifyChain() : Result<ChainReport>{};
        check(chain && chain->Intact() && chain->rows == 3, "the chain after the full disk");
        std::lock_guard l(m);
        // One change to not writable and one back. The refused set and the kept state failed on
        // the same full disk, and the tries that follow must not tell it again.
        check(changes.size() == 2 && !changes[0].writable && changes[1].writable,
              "health told " + std::to_string(changes.size()) + " times");
        return failures;
    });
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    EXPECT_EQ(report.failures, "");
}

// A file nobody may write, not even root: a read-only mount.
TEST(JournalReadOnly, IsRefusedAtOpenWithTheFileAndTheReason) {
    TempDir dir;
    const auto path = dir.Path() / kJournalFile;
    {
        // Written normally and closed first, so that the refusal below concerns a journal that
        // exists and not a missing file.
        auto j = OpenAt(path);
        PriceSet s = NewSet("route", kT0);
        Add(*j, s);
    }
    const auto report = testing::InPrivateMounts([&]() -> std::string {
        if (auto e = testing::MakeReadOnly(dir.Path()); !e.empty()) return e;
        // The default mode is to write, so the refusal has to come at opening and not at the first
        // set added.
        const auto j = Journal::Open(path.string());
        if (j) return "a read-only journal was opened to write";
        if (j.error().code != Code::ReadOnly) return "kind: " + platform::Said(j.error());
        if (platform::Said(j.error()).find(path.string()) == std::string::npos ||
            platform::Said(j.error()).find("lecture seule") == std::string::npos) {
            return "reason: " + platform::Said(j.error());
        }
        return "";
    });
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    EXPECT_EQ(report.failures, "");
}

}  // namespace
}  // namespace totem::journal
