// The journal's hash chain: the bytes of a row as the format fixes them, the
// runs a checkpoint keeps; then on a real file, rows written by two writers
// in turn, a change SQLite refuses, retention's signed checkpoint, the check
// of the tail, and what only a copy of the head can show.
#include "journal/journal_chain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "journal/journal_key.h"
#include "platform/utc_time.h"
#include "tests/agent/journal_rows.h"
#include "tests/agent/sql_peer.h"
#include "tests/ports_home.h"

namespace totem::journal {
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
}

// The links as the format fixes them, worked out with other tools (Python's
// hashlib and hmac). One Linker goes through every case in turn: what one
// row leaves in it must not change the next one's link.
TEST(ChainLinks, PlainAndKeyedLinksAreThoseOfTheFormat) {
    chain::MacKey counting{};
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
    chain::Hash ones;
    ones.fill(0xff);
    struct Case {
        const char* name;
        std::optional<chain::MacKey> key;  // none: the plain link of the rows before the key
        chain::Hash previous;
        std::string row;
        const char* link;
    };
    const Case cases[] = {
        {"plain: SHA-256 of the previous hash, then of the row", std::nullopt, chain::kGenesis,
         "abc", "365aa7d8f7f9402c4b9434502b4cc89ddb09fe50d7cd95b493b834c62d5a5370"},
        {"keyed: HMAC-SHA256 of the same bytes", counting, chain::kGenesis, "abc",
         "7db5e8acca7529a6ea3fad0ba081c062f5916eae281db5a394cd3f97a77bcf21"},
        {"keyed, an empty row after another hash", counting, ones, "",
         "b78488ef9b4f59c7b4c68ac737b4c992f5a22576aa2cb222024388a3245be467"},
        {"keyed with another key", chain::MacKey{}, chain::kGenesis, "abc",
         "8d03ee5846e82411c45ed592e1e4548596970c9537dbf5adf6d886aaafe13c35"},
    };
    chain::Linker plain;
    chain::Linker keyed(counting);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.key) {
            EXPECT_EQ(chain::Hex(chain::Link(c.previous, c.row)), c.link);
            EXPECT_EQ(chain::Hex(plain.Plain(c.previous, c.row)), c.link);
            EXPECT_FALSE(plain.Keyed());
            continue;
        }
        EXPECT_EQ(chain::Hex(chain::KeyedLink(*c.key, c.previous, c.row)), c.link);
        if (*c.key == counting) {
            EXPECT_EQ(chain::Hex(keyed.WithKey(c.previous, c.row)), c.link);
        }
    }
    // The same linker, plain between two keyed links.
    EXPECT_EQ(chain::Hex(keyed.Plain(chain::kGenesis, "abc")), cases[0].link);
    EXPECT_EQ(chain::Hex(keyed.WithKey(chain::kGenesis, "abc")), cases[1].link);
}

// The key of the links is the seed's crypto_kdf subkey 1 under "totemjnl"
// (BLAKE2b keyed with the seed, salt the subkey's number, the label as its
// personalisation), never the seed nor the signing secret.
TEST(ChainLinks, TheLinksKeyIsDerivedFromTheSeedUnderItsLabel) {
    unsigned char seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i);
    const chain::MacKey k = chain::ChainKeyOf(seed);
    EXPECT_EQ(chain::Hex(k), "09ca0cf1cd9ca457f86223a4f0c6f918906b3648c2543b8bae0a46f120aceb49");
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
        EXPECT_TRUE(r) << platform::Said(r.error());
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
    EXPECT_EQ(r.rows, 11);  // the keyed start, 3 sets, their 3 changes, 3 exchanges, 1 check
    EXPECT_EQ(r.keyedFrom, 1);
    EXPECT_EQ(r.headPlace, 11);
    EXPECT_EQ(agent->ChainHead().hash, r.headHash);
    EXPECT_EQ(send->ChainHead().place, 11);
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
    EXPECT_EQ(r.rows, 6);
}

TEST_F(JournalChainTest, RetentionLeavesASignedCheckpointAndTheChainStillVerifies) {
    JournalOptions o;
    o.keepDays = 400;
    auto j = OpenAt(File(), o);
    const Instant old = platform::SystemNow() - std::chrono::days(500);
    std::vector<std::int64_t> sets;
    for (int i = 0; i < 4; ++i) {
        PriceSet s = NewSet("route", old + std::chrono::hours(i));
        Add(*j, s);
        s.state = SetState::Applied;
        ASSERT_TRUE(j->AddExchange(NewExchange(s, s.createdAt, "acknowledged"), s, kOrRefuse));
        sets.push_back(s.id);
    }
    PriceSet recent = NewSet("caisse", platform::SystemNow());
    Add(*j, recent);
    ASSERT_TRUE(j->Prune());
    ASSERT_FALSE(j->Set(sets[0]));
    ASSERT_TRUE(j->Set(sets[3]));  // on the sign

    const ChainReport r = Verify();
    EXPECT_TRUE(r.Intact()) << r.broken->what;
    EXPECT_EQ(r.checkpoints, 1);
    EXPECT_EQ(r.removed, 12);  // three sets, each with its two changes and its exchange
    EXPECT_EQ(r.keys, std::vector<std::string>{j->PublicKey()});
    EXPECT_EQ(r.rows, 1 + 4 + 2 + 1);  // the keyed start, the shown set with its changes and
                                       // exchange, caisse's set and change, the checkpoint

    struct stat st {};
    ASSERT_EQ(::stat(chain::KeyPathFor(File().string()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same key the next time.
    const std::string key = j->PublicKey();
    j.reset();
    EXPECT_EQ(OpenAt(File(), o)->PublicKey(), key);
}

// Without the journal's key the keyed links cannot be checked, and the check
// says so rather than « intact »; with another station's key, the chain is
// broken from its keyed start.
TEST_F(JournalChainTest, WithoutItsKeyTheKeyedChainIsNotCalledIntact) {
    {
        auto j = OpenAt(File());
        PriceSet s = NewSet("route", kT0);
        Add(*j, s);
    }
    JournalOptions none;
    none.keyFile = (dir_.Path() / "absent.key").string();
    auto blind = OpenAt(File(), none, Journal::Mode::Read);
    const auto r = blind->VerifyChain();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->broken);
    EXPECT_FALSE(r->Intact());
    EXPECT_EQ(r->keyedFrom, 1);
    EXPECT_EQ(r->rows, 0);
    EXPECT_NE(r->unchecked.find("n'est pas vérifiée : il faut la clé du journal"),
              std::string::npos)
        << r->unchecked;
    EXPECT_NE(r->unchecked.find("absent.key"), std::string::npos) << r->unchecked;

    JournalOptions other;
    other.keyFile = (dir_.Path() / "other.key").string();
    ASSERT_TRUE(chain::SigningKey::LoadOrCreate(other.keyFile));
    const auto wrong = OpenAt(File(), other, Journal::Mode::Read)->VerifyChain();
    ASSERT_TRUE(wrong && wrong->broken);
    EXPECT_EQ(wrong->broken->place, 1);
    EXPECT_NE(wrong->broken->what.find("une autre clé"), std::string::npos) << wrong->broken->what;
}

// A row linked without the key would be one anybody could have written:
// a journal whose key is no key is not opened to be written.
TEST_F(JournalChainTest, NoJournalIsWrittenWithoutItsKey) {
    {
        std::ofstream bad(chain::KeyPathFor(File().string()), std::ios::binary);
        bad << "short";
    }
    const auto j = Journal::Open(File().string());
    ASSERT_FALSE(j);
    EXPECT_NE(platform::Said(j.error()).find("ce n'est pas une clé de signature"),
              std::string::npos)
        << platform::Said(j.error());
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
    EXPECT_EQ(all->broken->place, 2);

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
    EXPECT_EQ(published.place, 4);
    EXPECT_EQ(r.headPlace, 3);
    EXPECT_NE(r.headHash, published.hash);
}

}  // namespace
}  // namespace totem::journal
