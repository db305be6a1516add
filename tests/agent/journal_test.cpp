// The journal on a real SQLite file: what is written is read back, also by a
// second connection and after the file is opened again.
#include "agent/journal.h"

#include <gtest/gtest.h>

#include "tests/ports_home.h"

namespace totem::agent {
namespace {

PriceSet NewSet(const std::string& display, UtcMs at) {
    PriceSet s;
    s.display = display;
    s.prices = {"1,899", "", "1,799", "", "", "0,999"};
    s.createdAt = s.updatedAt = at;
    s.version = "v7";
    s.origin = Origin::Mqtt;
    return s;
}

ExchangeRecord NewExchange(const PriceSet& s, UtcMs at, const char* result) {
    ExchangeRecord e;
    e.at = at;
    e.display = s.display;
    e.port = "/dev/pts/9";
    e.payload = "81,89911,79990,999";
    e.result = result;
    e.diagnosis = result;
    e.message = "l'afficheur a accepté les prix";
    e.durationMs = 42;
    e.trace = "   0 ms → ENQ\n";
    e.setId = s.id;
    return e;
}

class JournalTest : public ::testing::Test {
protected:
    std::unique_ptr<Journal> Open() {
        std::string error;
        auto j = Journal::Open((dir_.Path() / kJournalFile).string(), &error);
        EXPECT_TRUE(j) << error;
        return j;
    }
    testing::TempDir dir_;
};

TEST_F(JournalTest, SetsAndExchangesSurviveReopening) {
    PriceSet a = NewSet("route", 1'000), b = NewSet("route", 2'000), c = NewSet("caisse", 3'000);
    c.at = 9'000;
    {
        auto j = Open();
        ASSERT_TRUE(j->AddSet(a));
        ASSERT_TRUE(j->AddSet(b));
        ASSERT_TRUE(j->AddSet(c));
        EXPECT_LT(a.id, b.id);
        a.state = SetState::Sending;
        a.attempts = 1;
        ASSERT_TRUE(j->UpdateSet(a));
        a.state = SetState::Applied;
        a.updatedAt = 1'500;
        ExchangeRecord e = NewExchange(a, 1'100, "acknowledged");
        ASSERT_TRUE(j->AddExchange(e, &a));
        b.state = SetState::Failed;
        b.retryAt = 4'000;
        ExchangeRecord f = NewExchange(b, 2'100, "not_acknowledged");
        ASSERT_TRUE(j->AddExchange(f, &b));
    }
    auto j = Open();
    const auto open = j->OpenSets();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].id, b.id);
    EXPECT_EQ(open[0].state, SetState::Failed);
    EXPECT_EQ(open[0].retryAt, 4'000);
    EXPECT_EQ(open[1].at, 9'000);
    EXPECT_EQ(open[1].display, "caisse");

    UtcMs ackAt = 0;
    const auto shown = j->LastApplied("route", &ackAt);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, a.id);
    EXPECT_EQ(shown->prices, a.prices);
    EXPECT_EQ(shown->version, "v7");
    EXPECT_EQ(shown->origin, Origin::Mqtt);
    EXPECT_EQ(shown->attempts, 1);
    EXPECT_EQ(ackAt, 1'100);
    EXPECT_FALSE(j->LastApplied("caisse", nullptr));

    const auto last = j->LastExchange("route");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->result, "not_acknowledged");
    EXPECT_EQ(last->trace, "   0 ms → ENQ\n");
    EXPECT_EQ(last->durationMs, 42);
}

TEST_F(JournalTest, QueriesNewestFirstByDisplayTimeAndSet) {
    auto j = Open();
    PriceSet a = NewSet("route", 0), b = NewSet("caisse", 0);
    ASSERT_TRUE(j->AddSet(a));
    ASSERT_TRUE(j->AddSet(b));
    for (UtcMs t = 1; t <= 5; ++t) {
        ExchangeRecord e = NewExchange(t % 2 ? a : b, t * 1'000, "acknowledged");
        ASSERT_TRUE(j->AddExchange(e));
    }
    ExchangeRecord sent = NewExchange(a, 6'000, "acknowledged");
    sent.display.clear();
    sent.setId.reset();
    sent.source = "totem-send";
    ASSERT_TRUE(j->AddExchange(sent));

    auto times = [&](const ExchangeQuery& q) {
        std::vector<UtcMs> out;
        for (const auto& e : j->Exchanges(q)) out.push_back(e.at);
        return out;
    };
    EXPECT_EQ(times({}), (std::vector<UtcMs>{6'000, 5'000, 4'000, 3'000, 2'000, 1'000}));
    EXPECT_EQ(times({"route", {}, {}, 100}), (std::vector<UtcMs>{5'000, 3'000, 1'000}));
    EXPECT_EQ(times({"", 4'000, {}, 100}), (std::vector<UtcMs>{6'000, 5'000, 4'000}));
    EXPECT_EQ(times({"", {}, b.id, 100}), (std::vector<UtcMs>{4'000, 2'000}));
    EXPECT_EQ(times({"", {}, {}, 2}), (std::vector<UtcMs>{6'000, 5'000}));
    // totem-send's exchanges are not a display's last state.
    EXPECT_EQ(j->LastExchange("route")->at, 5'000);
}

TEST_F(JournalTest, TwoConnectionsSeeEachOthersCommits) {
    auto writer = Open();
    auto reader = Open();
    PriceSet a = NewSet("route", 0);
    ASSERT_TRUE(writer->AddSet(a));
    const auto seen = reader->Set(a.id);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->prices, a.prices);
    EXPECT_FALSE(reader->Set(a.id + 1));
}

TEST_F(JournalTest, AFolderThatIsNotThereIsARefusalNotACrash) {
    std::string error;
    EXPECT_FALSE(Journal::Open((dir_.Path() / "absent" / kJournalFile).string(), &error));
    EXPECT_NE(error.find("journal.sqlite"), std::string::npos);
}

}  // namespace
}  // namespace totem::agent
