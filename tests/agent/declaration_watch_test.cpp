// The station's check of its declared prices: what a sign shows and since
// when, read from its acknowledged sets; a round against a feed file, each
// change of state journaled once, also across a restart; a feed that fails
// keeps the last comparison, also across a restart while it fails; the
// thread compares again when a sign changes.
#include "agent/declaration_watch.h"

#include <gtest/gtest.h>

#include "agent/declaration_json.h"
#include "platform/utc_time.h"
#include "tests/agent/journal_rows.h"
#include "tests/declaration/feed_files.h"
#include "tests/declaration/feed_server.h"
#include "tests/ports_home.h"
#include "tests/wait_for.h"

namespace totem::agent {
namespace {

using namespace std::chrono_literals;
using namespace testing::journal_rows;
using declaration::CheckState;

const platform::Instant kT0 = *platform::ParseRfc3339("2026-12-01T06:00:00Z");

journal::AppliedSet Shown(std::string sp98, std::string go, platform::Instant at) {
    journal::AppliedSet a;
    a.set.prices = {std::move(sp98), "", "", std::move(go), "", ""};
    a.ackAt = at;
    return a;
}

TEST(SignHistory, EachPriceIsShownSinceTheFirstSetOfItsRun) {
    // Newest first, as the journal is read back: a refresh, SP98 changed
    // alone, two sets of the first prices.
    SignHistory h;
    h.Older(Shown("1,909", "1,669", kT0 + 3h));
    EXPECT_FALSE(h.Complete());
    h.Older(Shown("1,909", "1,669", kT0 + 2h));
    h.Older(Shown("1,899", "1,669", kT0 + 1h));
    h.Older(Shown("1,899", "1,669", kT0));
    auto d = h.Shown("route");
    EXPECT_EQ(d.products[0]->text, "1,909");
    EXPECT_EQ(d.products[0]->since, kT0 + 2h);
    EXPECT_EQ(d.products[3]->since, kT0);
    EXPECT_FALSE(d.products[1]) << "a blank row is not a price";
    h.Older(Shown("1,899", "1,649", kT0 - 1h));
    EXPECT_TRUE(h.Complete());
    h.Older(Shown("1,999", "1,669", kT0 - 2h));  // before the run: changes nothing
    EXPECT_EQ(h.Shown("route").products[3]->since, kT0);
    // Then forwards, as the sign goes on.
    h.Newer(Shown("1,909", "1,659", kT0 + 4h));
    d = h.Shown("route");
    EXPECT_EQ(d.products[0]->since, kT0 + 2h);
    EXPECT_EQ(d.products[3]->text, "1,659");
    EXPECT_EQ(d.products[3]->since, kT0 + 4h);
}

// Our station, 75001001, declares SP98 1.899 at 07:30 in Paris (06:30 UTC),
// and Gazole as given, by default at the same time.
std::string Feed(const std::string& gazole, const std::string& maj = "2026-12-01 07:30:00") {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<pdv_liste>\n"
           "<pdv id=\"1000001\" cp=\"01000\" pop=\"R\"><prix nom=\"Gazole\" id=\"1\" "
           "maj=\"2026-12-01 07:00:00\" valeur=\"1.701\"/></pdv>\n"
           "<pdv id=\"75001001\" cp=\"75001\" pop=\"A\">"
           "<prix nom=\"Gazole\" id=\"1\" maj=\"" +
           maj + "\" valeur=\"" + gazole +
           "\"/><prix nom=\"SP98\" id=\"6\" maj=\"2026-12-01 07:30:00\" valeur=\"1.899\"/>"
           "</pdv>\n</pdv_liste>\n";
}

class DeclarationWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal_ = OpenAt(dir_.Path() / journal::kJournalFile);
        WriteFeed("1.659");
        settings_.pdvId = "75001001";
        settings_.source = (dir_.Path() / "instantane.zip").string();
    }
    void WriteFeed(const std::string& gazole, const std::string& maj = "2026-12-01 07:30:00") {
        declaration::testing::WriteZip(dir_.Path() / "instantane.zip",
                                       {{"PrixCarburants_instantane.xml", Feed(gazole, maj)}});
    }
    // The display acknowledges a set with these prices at `at`.
    void Acknowledge(const std::string& sp98, const std::string& go, platform::Instant at) {
        journal::PriceSet s = NewSet("route", at);
        s.prices = {sp98, "", "", go, "", ""};
        Add(*journal_, s);
        s.state = wire::SetState::Applied;
        ASSERT_TRUE(journal_->AddExchange(NewExchange(s, at, "acknowledged"), s, kOrRefuse));
    }
    std::unique_ptr<DeclarationWatch> Watch() {
        return std::make_unique<DeclarationWatch>(
            settings_, dir_.Path(), std::vector<std::string>{"route"}, *journal_, clock_);
    }
    std::vector<std::string> Journaled() {
        std::vector<std::string> out;
        for (const auto& c : journal_->DeclarationChecks("", kT0 - 24h, kT0 + 24h)) {
            out.push_back((c.product.empty() ? c.fuel : c.product) + " " + c.state);
        }
        return out;
    }
    static CheckState StateOf(const declaration::DeclarationView& v, const char* product) {
        for (const auto& p : v.displays.at(0).products) {
            if (p.product && std::string(kProducts[*p.product].key) == product) return p.state;
        }
        ADD_FAILURE() << "no " << product;
        return CheckState::SansEquivalent;
    }

    testing::TempDir dir_;
    std::unique_ptr<journal::Journal> journal_;
    declaration::DeclarationSettings settings_;
    station::ManualClock clock_{kT0 + 2h};
};

TEST_F(DeclarationWatchTest, EachChangeOfStateIsJournaledOnceAndNotAgainAfterARestart) {
    Acknowledge("1,899", "1,669", kT0);
    auto watch = Watch();
    watch->Round(kT0 + 2h, true);
    declaration::DeclarationView v = watch->View();
    EXPECT_FALSE(v.failure);
    EXPECT_EQ(v.checkedAt, kT0 + 2h);
    EXPECT_EQ(StateOf(v, "sp98"), CheckState::Conforme);
    EXPECT_EQ(StateOf(v, "go"), CheckState::Ecart);
    watch->Round(kT0 + 2h + 10min, true);
    EXPECT_EQ(Journaled(), (std::vector<std::string>{" feed_ok", "sp98 conforme", "go ecart"}));

    // The sign changes: the feed is given its grace, then found behind it,
    // until the station declares the new price.
    Acknowledge("1,899", "1,649", kT0 + 3h);
    watch->Round(kT0 + 3h + 1min, false);
    EXPECT_EQ(StateOf(watch->View(), "go"), CheckState::EnAttente);
    watch->Round(kT0 + 3h + 21min, false);
    EXPECT_EQ(StateOf(watch->View(), "go"), CheckState::DeclarationAncienne);
    WriteFeed("1.649", "2026-12-01 10:10:00");
    watch->Round(kT0 + 3h + 30min, true);
    EXPECT_EQ(StateOf(watch->View(), "go"), CheckState::Conforme);
    watch = Watch();
    watch->Round(kT0 + 4h, true);
    EXPECT_EQ(Journaled(),
              (std::vector<std::string>{" feed_ok", "sp98 conforme", "go ecart", "go en_attente",
                                        "go declaration_ancienne", "go conforme"}));
    const auto chain = journal_->VerifyChain();
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->Intact());
}

TEST_F(DeclarationWatchTest, AFeedThatFailsKeepsTheLastComparisonAndIsJournaledOnce) {
    Acknowledge("1,899", "1,669", kT0);
    auto watch = Watch();
    watch->Round(kT0 + 2h, true);
    declaration::testing::WriteFile(dir_.Path() / "instantane.zip", "<html>erreur</html>");
    watch->Round(kT0 + 2h + 10min, true);
    watch->Round(kT0 + 2h + 20min, true);
    const declaration::DeclarationView v = watch->View();
    ASSERT_TRUE(v.failure);
    EXPECT_EQ(declaration::CodeName(v.failure->code), std::string("not_zip"));
    EXPECT_EQ(v.triedAt, kT0 + 2h + 20min);
    EXPECT_EQ(v.checkedAt, kT0 + 2h);
    EXPECT_EQ(StateOf(v, "go"), CheckState::Ecart);
    WriteFeed("1.669");
    watch->Round(kT0 + 2h + 30min, true);
    EXPECT_FALSE(watch->View().failure);
    EXPECT_EQ(StateOf(watch->View(), "go"), CheckState::Conforme);
    EXPECT_EQ(Journaled(), (std::vector<std::string>{" feed_ok", "sp98 conforme", "go ecart",
                                                     " feed_error", " feed_ok", "go conforme"}));
}

// A download that proved good is kept; an agent restarted while the feed
// fails compares against it at once, before its own first reading ends, and
// says how old it is.
TEST_F(DeclarationWatchTest, ARestartWhileTheFeedFailsShowsTheLastGoodFeedWithItsAge) {
    using declaration::testing::FeedServer;
    std::atomic<bool> failing = false, stalling = false;
    const std::string good = declaration::testing::ReadFile(dir_.Path() / "instantane.zip");
    FeedServer server([&](const std::string&) {
        if (stalling) return FeedServer::Stall();
        return failing ? FeedServer::Status(503, "<html>maintenance</html>") : FeedServer::Ok(good);
    });
    settings_.source = server.Url("/instantane.zip");
    const auto work = dir_.Path() / "state";
    std::filesystem::create_directory(work);
    const auto watchIn = [&] {
        return std::make_unique<DeclarationWatch>(
            settings_, work, std::vector<std::string>{"route"}, *journal_, clock_);
    };
    Acknowledge("1,899", "1,669", kT0);
    watchIn()->Round(kT0 + 2h, true);
    // The download's own time, as the manual clock tells it.
    std::filesystem::last_write_time(work / "instantane.zip",
                                     std::chrono::file_clock::from_sys(kT0 + 2h));

    failing = true;
    auto watch = watchIn();
    watch->Round(kT0 + 5h, true);
    declaration::DeclarationView v = watch->View();
    ASSERT_TRUE(v.failure);
    EXPECT_EQ(declaration::CodeName(v.failure->code), std::string("http_status"));
    EXPECT_EQ(v.checkedAt, kT0 + 2h);
    EXPECT_EQ(v.comparedAt, kT0 + 5h);
    ASSERT_EQ(v.displays.size(), 1u);
    EXPECT_EQ(StateOf(v, "go"), CheckState::Ecart);
    const auto answer = DeclarationJson(v, kT0 + 5h);
    EXPECT_EQ(answer["age_seconds"], 3 * 3600);
    EXPECT_EQ(answer["displays"].size(), 1u);
    EXPECT_EQ(Journaled(),
              (std::vector<std::string>{" feed_ok", "sp98 conforme", "go ecart", " feed_error"}));

    // A server that holds the download: the kept comparison is there meanwhile.
    stalling = true;
    watch = watchIn();
    watch->Start();
    EXPECT_TRUE(testing::WaitFor(
        [&] {
            const declaration::DeclarationView seen = watch->View();
            return seen.displays.size() == 1 && seen.checkedAt == kT0 + 2h && !seen.triedAt;
        },
        10s));
    watch->Stop();
}

// The thread reads the feed at once, and compares again when told a sign
// changed, without waiting for the period.
TEST_F(DeclarationWatchTest, TheThreadComparesAgainWhenASignChanges) {
    Acknowledge("1,899", "1,669", kT0);
    auto watch = Watch();
    watch->Start();
    ASSERT_TRUE(testing::WaitFor([&] { return watch->View().comparedAt.has_value(); }, 10s));
    EXPECT_EQ(StateOf(watch->View(), "go"), CheckState::Ecart);
    Acknowledge("1,899", "1,649", kT0 + 2h);
    watch->SignChanged();
    ASSERT_TRUE(testing::WaitFor(
        [&] { return StateOf(watch->View(), "go") == CheckState::EnAttente; }, 10s));
    // The grace runs out on the wall clock.
    clock_.Advance(21min);
    ASSERT_TRUE(testing::WaitFor(
        [&] { return StateOf(watch->View(), "go") == CheckState::DeclarationAncienne; }, 10s));
    watch->Stop();
}

}  // namespace
}  // namespace totem::agent
