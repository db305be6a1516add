// The journal's hash chain: the bytes of a row as the format fixes them, the
// runs a checkpoint keeps; then on a real file, rows written by two writers
// in turn, a change SQLite refuses, retention's signed checkpoint, the check
// of the tail, and what only a copy of the head can show.
#include "agent/journal_chain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "agent/journal_key.h"
#include "agent/utc_time.h"
#include "tests/agent/journal_rows.h"
#include "tests/agent/sql_peer.h"
#include "tests/ports_home.h"

namespace totem::agent {
namespace {

using namespace std::chrono_literals;
using namespace testing::journal_rows;
using chain::Value;
using testing::TempDir;

std::string HexOf(const std::string& bytes) {
    return chain::Hex(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(ChainBytes, EachFieldHasItsKindAndTextsTheirLength) {
    const chain::ChainTable t{"t", {"a", "b", "c", "d"}, ""};
    const std::string bytes =
        chain::RowBytes(t, 2,
                        {Value{}, Value::Of(std::int64_t{-1}), Value::Of(std::string("é")),
                         Value::OfBlob(std::string(1, '\0'))});
    EXPECT_EQ(HexOf(bytes),
              "020000000174"        // the table's name, "t"
              "010000000000000002"  // its place
              "00"                  // NULL
              "01ffffffffffffffff"  // -1
              "0200000002c3a9"      // "é" in UTF-8
              "030000000100");      // one zero byte
    // What concatenation alone would confuse.
    const chain::ChainTable two{"t", {"a", "b"}, ""};
    const auto row = [&](Value a, Value b) { return chain::RowBytes(two, 1, {a, b}); };
    EXPECT_NE(row(Value::Of(std::string("ab")), Value::Of(std::string())),
              row(Value::Of(std::string("a")), Value::Of(std::string("b"))));
    EXPECT_NE(row(Value{}, Value{}), row(Value::Of(std::string()), Value{}));
    EXPECT_NE(row(Value::Of(std::int64_t{0}), Value{}), row(Value::Of(std::string()), Value{}));
    // SHA-256 of the previous hash, then of the row.
    EXPECT_EQ(chain::Hex(chain::Link(chain::kGenesis, "abc")),
              "365aa7d8f7f9402c4b9434502b4cc89ddb09fe50d7cd95b493b834c62d5a5370");
}

TEST(ChainRuns, RemovedPlacesGroupIntoRunsThatSurviveTheirEncoding) {
    chain::Hash a{}, b{}, c{};
    a[0] = 1, b[0] = 2, c[0] = 3;
    const auto runs = chain::RunsOf({{7, c}, {3, a}, {4, b}});
    const std::vector<chain::RemovedRun> wanted{{3, 4, b}, {7, 7, c}};
    EXPECT_EQ(runs, wanted);
    EXPECT_EQ(chain::DecodeRuns(chain::EncodeRuns(runs)), wanted);
    EXPECT_FALSE(chain::DecodeRuns(chain::EncodeRuns(runs).substr(1)));
    EXPECT_TRUE(chain::RunsOf({}).empty());
}

class JournalChainTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return dir_.Path() / kJournalFile; }
    ChainReport Verify(std::int64_t from = 1) {
        auto j = OpenAt(File(), {}, Journal::Mode::Read);
        auto r = j->VerifyChain(from);
        EXPECT_TRUE(r) << r.error().reason;
        return r ? *r : ChainReport{};
    }
    TempDir dir_;
};

// totem-send and the agent write the same file, each with its own writer:
// each takes the head as the other left it.
TEST_F(JournalChainTest, TwoWritersOfOneFileChainTheirRowsInTurn) {
    auto agent = OpenAt(File());
    auto send = OpenAt(File());
    for (int i = 0; i < 3; ++i) {
        PriceSet s = NewSet("route", kT0 + std::chrono::seconds(i));
        Add(*agent, s);
        ExchangeRecord e = NewExchange(s, kT0, "acknowledged");
        e.display.clear();
        e.setId.reset();
        e.source = "totem-send";
        ASSERT_TRUE(send->AddExchange(e, std::nullopt, kOrRefuse));
    }
    DeclarationCheckRecord c;
    c.at = kT0;
    c.display = "route";
    c.product = "go";
    c.fuel = "Gazole";
    c.state = "ecart";
    c.shown = "1,659";
    c.declared = 1649;
    ASSERT_TRUE(agent->AddDeclarationCheck(c, kOrRefuse));
    const ChainReport r = Verify();
    EXPECT_TRUE(r.Intact()) << r.broken->what;
    EXPECT_EQ(r.rows, 10);  // 3 sets, their 3 changes, 3 exchanges, 1 check
    EXPECT_EQ(r.headPlace, 10);
    EXPECT_EQ(agent->ChainHead().hash, r.headHash);
    EXPECT_EQ(send->ChainHead().place, 10);
}

// A change SQLite refuses in a batch takes no place: the next row of the
// same transaction follows the last one written, not the one that was not.
TEST_F(JournalChainTest, AChangeRefusedLeavesNoHoleInTheChain) {
    JournalOptions o;
    o.busyTimeout = 20s;
    auto j = OpenAt(File(), o);
    PriceSet s = NewSet("route", kT0);
    Add(*j, s);
    // Its exchange is written, then the change of its set is refused: there
    // is no such set.
    ExchangeRecord orphan = NewExchange(s, kT0, "acknowledged");
    orphan.setId.reset();
    PriceSet missing = s;
    missing.id = 999;
    // Held by another program, the file makes the writer wait with the
    // first change while the two others queue: they go in one transaction.
    testing::SqlPeer other(File());
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    auto first = std::async(std::launch::async, [&] { return j->AddSet(NewSet("route", kT0)); });
    std::this_thread::sleep_for(100ms);
    auto refused =
        std::async(std::launch::async, [&] { return j->AddExchange(orphan, missing, kOrRefuse); });
    auto taken = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        return j->AddExchange(NewExchange(s, kT0, "acknowledged"), std::nullopt, kOrRefuse);
    });
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(other.Exec("COMMIT"));
    ASSERT_TRUE(first.get());
    ASSERT_FALSE(refused.get());
    ASSERT_TRUE(taken.get());
    const ChainReport r = Verify();
    EXPECT_TRUE(r.Intact()) << r.broken->what;
    EXPECT_EQ(r.rows, 5);
}

TEST_F(JournalChainTest, RetentionLeavesASignedCheckpointAndTheChainStillVerifies) {
    JournalOptions o;
    o.keepDays = 400;
    auto j = OpenAt(File(), o);
    const Instant old = SystemNow() - std::chrono::days(500);
    std::vector<std::int64_t> sets;
    for (int i = 0; i < 4; ++i) {
        PriceSet s = NewSet("route", old + std::chrono::hours(i));
        Add(*j, s);
        s.state = SetState::Applied;
        ASSERT_TRUE(j->AddExchange(NewExchange(s, s.createdAt, "acknowledged"), s, kOrRefuse));
        sets.push_back(s.id);
    }
    PriceSet recent = NewSet("caisse", SystemNow());
    Add(*j, recent);
    ASSERT_TRUE(j->Prune());
    ASSERT_FALSE(j->Set(sets[0]));
    ASSERT_TRUE(j->Set(sets[3]));  // on the sign

    const ChainReport r = Verify();
    EXPECT_TRUE(r.Intact()) << r.broken->what;
    EXPECT_EQ(r.checkpoints, 1);
    EXPECT_EQ(r.removed, 12);  // three sets, each with its two changes and its exchange
    EXPECT_EQ(r.keys, std::vector<std::string>{j->PublicKey()});
    EXPECT_EQ(r.rows, 4 + 2 + 1);  // the shown set with its changes and exchange, caisse's set
                                   // and change, the checkpoint

    struct stat st {};
    ASSERT_EQ(::stat(chain::KeyPathFor(File().string()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same key the next time.
    const std::string key = j->PublicKey();
    j.reset();
    EXPECT_EQ(OpenAt(File(), o)->PublicKey(), key);
}

// The agent checks the tail at each start: a row changed there is seen, an
// older one only by the whole check.
TEST_F(JournalChainTest, TheTailCheckSeesTheLastRowsOnly) {
    {
        auto j = OpenAt(File());
        for (int i = 0; i < 10; ++i) {
            PriceSet s = NewSet("route", kT0);
            Add(*j, s);
        }
    }
    testing::SqlPeer sql(File());
    ASSERT_TRUE(sql.Exec("UPDATE price_sets SET go = '1,111' WHERE id = 1"));
    auto j = OpenAt(File(), {}, Journal::Mode::Read);
    const auto tail = j->VerifyChainTail(5);
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->Intact()) << tail->broken->what;
    EXPECT_EQ(tail->rows, 5);
    const auto all = j->VerifyChain();
    ASSERT_TRUE(all && all->broken);
    EXPECT_EQ(all->broken->place, 1);

    ASSERT_TRUE(sql.Exec("UPDATE set_events SET note = 'x' WHERE id = 10"));
    const auto again = j->VerifyChainTail(5);
    ASSERT_TRUE(again && again->broken);
    EXPECT_EQ(again->broken->table, "set_events");
    EXPECT_EQ(again->broken->rowId, 10);
}

// The newest rows taken away leave a shorter chain that still verifies on
// its own: only a head published before (head office's copy) shows it.
TEST_F(JournalChainTest, TheNewestRowsRemovedShowOnlyAgainstACopyOfTheHead) {
    ChainHeadInfo published;
    {
        auto j = OpenAt(File());
        PriceSet s = NewSet("route", kT0);
        Add(*j, s);
        ASSERT_TRUE(
            j->AddExchange(NewExchange(s, kT0, "not_acknowledged"), std::nullopt, kOrRefuse));
        published = j->ChainHead();
    }
    testing::SqlPeer sql(File());
    ASSERT_TRUE(sql.Exec("DELETE FROM exchanges"));
    const ChainReport r = Verify();
    EXPECT_TRUE(r.Intact());
    EXPECT_EQ(published.place, 3);
    EXPECT_EQ(r.headPlace, 2);
    EXPECT_NE(r.headHash, published.hash);
}

}  // namespace
}  // namespace totem::agent
