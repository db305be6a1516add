// The station core with simulated displays on pseudo-terminals and a clock
// the test moves: the schedule, retries, refresh, cancelling, a restart.
#include "agent/station.h"

#include <gtest/gtest.h>

#include "agent/price_check.h"
#include "tests/sim_fixture.h"

namespace totem::agent {
namespace {

using namespace std::chrono_literals;
using testing::SimulatedDisplay;

constexpr UtcMs kStart = 1'798'088'400'000;  // 2026-12-24T05:00:00Z
const PriceTexts kPrices{"1,899", "1,859", "", "1,659", "0,999", ""};
const PriceTexts kNewPrices{"1,909", "1,869", "", "1,669", "0,989", ""};
constexpr std::int64_t kQuarterHour = 15 * 60'000;

// Wakes on every change of the station, to wait for a condition.
class Changes {
public:
    explicit Changes(Station& s) {
        s.AddListener([this](const Change& c) {
            std::lock_guard l(m_);
            seen_.push_back(c);
            cv_.notify_all();
        });
    }
    template <typename Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, timeout, [&] {
            l.unlock();
            const bool ok = pred();
            l.lock();
            return ok;
        });
    }
    std::size_t Count() {
        std::lock_guard l(m_);
        return seen_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Change> seen_;
};

class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Started());
        std::string error;
        journal_ = Journal::Open((dir_.Path() / kJournalFile).string(), &error);
        ASSERT_TRUE(journal_) << error;
    }
    void StartStation(std::int64_t refreshMs = 0) {
        std::vector<StationDisplay> displays;
        displays.push_back({"route", "com1", PortPath{sim_.DevicePath(), {}}, PricePattern(),
                            kDefaultPricePattern});
        station_.reset();
        station_ = std::make_unique<Station>(std::move(displays), *journal_, clock_, refreshMs);
        changes_ = std::make_unique<Changes>(*station_);
        station_->Start();
    }
    PriceSet Submit(const PriceTexts& prices, std::optional<UtcMs> at = {}) {
        SubmitRequest r{"route", prices, at, false, Origin::Api, ""};
        const SetResult result = station_->Submit(r);
        EXPECT_FALSE(result.refusal) << result.refusal.message;
        return result.set.value_or(PriceSet{});
    }
    SetState StateOf(std::int64_t id) { return station_->Set(id)->set.state; }
    bool WaitState(std::int64_t id, SetState state) {
        return changes_->WaitFor([&] { return StateOf(id) == state; });
    }
    std::string Payload(const PriceTexts& p) { return ComposePayload(p); }

    testing::TempDir dir_;
    SimulatedDisplay sim_;
    ManualClock clock_{kStart};
    std::unique_ptr<Journal> journal_;
    // Before the station: it is stopped first, so no change reaches a
    // listener that is gone.
    std::unique_ptr<Changes> changes_;
    std::unique_ptr<Station> station_;
};

TEST_F(StationTest, ASetForNowIsSentJournaledAndShown) {
    StartStation();
    const PriceSet s = Submit(kPrices);
    EXPECT_EQ(s.state, SetState::Pending);
    const auto settled = station_->WaitSettled(s.id, 10s);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->state, SetState::Applied);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kPrices)});

    const auto view = station_->Display("route");
    ASSERT_TRUE(view && view->shown);
    EXPECT_EQ(view->shown->prices, kPrices);
    EXPECT_EQ(view->shownAt, kStart);
    EXPECT_TRUE(view->open.empty());
    ASSERT_TRUE(view->last);
    EXPECT_EQ(view->last->diagnosis, "acknowledged");

    const auto stored = station_->Set(s.id);
    ASSERT_EQ(stored->exchanges.size(), 1u);
    EXPECT_EQ(stored->exchanges[0].payload, Payload(kPrices));
    EXPECT_NE(stored->exchanges[0].trace.find("ENQ"), std::string::npos);
    EXPECT_EQ(stored->set.attempts, 1);
}

TEST_F(StationTest, AScheduledSetWaitsForItsTimeThenTheNewestDueWins) {
    StartStation();
    const PriceSet early = Submit(kPrices, kStart + 60'000);
    const PriceSet late = Submit(kNewPrices, kStart + 120'000);
    const PriceSet later = Submit(kPrices, kStart + 3'600'000);
    // Nothing is due: the worker sleeps, and the display hears nothing.
    EXPECT_EQ(station_->WaitSettled(early.id, 300ms)->state, SetState::Pending);
    EXPECT_TRUE(sim_.ReceivedBytes().empty());

    // Two are due at once: only the newer is sent.
    clock_.Advance(200'000);
    ASSERT_TRUE(WaitState(late.id, SetState::Applied));
    EXPECT_EQ(StateOf(early.id), SetState::Superseded);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kNewPrices)});
    EXPECT_EQ(StateOf(later.id), SetState::Pending);

    clock_.Advance(3'400'000);
    ASSERT_TRUE(WaitState(later.id, SetState::Applied));
    EXPECT_EQ(sim_.Accepted(), (std::vector<std::string>{Payload(kNewPrices), Payload(kPrices)}));
}

struct Failure {
    const char* name;
    bool holdPort;  // another program has the port, as the dialog may
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class RetryTest : public StationTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(RetryTest, AFailedSetIsRetriedOnPlanUntilTheDisplayAnswers) {
    CommHandle held;
    if (GetParam().holdPort) {
        held = OpenCommPort(sim_.DevicePath(), 1200, 7, kEvenParity, kOneStopBit,
                            kReadReturnsAtOnce, 0, 0, 0, 0);
        ASSERT_TRUE(held);
    } else {
        sim_.SetScript({{sim::Reply::Silence}, {}});
    }
    StartStation();
    const PriceSet s = Submit(kPrices);
    ASSERT_TRUE(WaitState(s.id, SetState::Failed));
    auto stored = station_->Set(s.id);
    EXPECT_EQ(stored->set.retryAt, stored->set.updatedAt + 2'000);
    EXPECT_EQ(stored->exchanges[0].diagnosis,
              GetParam().holdPort ? "port_in_use" : "no_answer_to_enq");

    // Second failure: the next wait is 5 s.
    clock_.Advance(2'000);
    ASSERT_TRUE(changes_->WaitFor([&] {
        return station_->Set(s.id)->set.attempts == 2 && StateOf(s.id) == SetState::Failed;
    }));
    stored = station_->Set(s.id);
    EXPECT_EQ(stored->set.retryAt, stored->set.updatedAt + 5'000);

    held.reset();
    sim_.SetScript({});
    clock_.Advance(4'999);
    EXPECT_EQ(station_->WaitSettled(s.id, 200ms)->attempts, 2);
    clock_.Advance(1);
    ASSERT_TRUE(WaitState(s.id, SetState::Applied));
    EXPECT_EQ(station_->Set(s.id)->exchanges.size(), 3u);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kPrices)});
}

INSTANTIATE_TEST_SUITE_P(Station, RetryTest,
                         ::testing::Values(Failure{"display_silent", false},
                                           Failure{"port_held_by_another_program", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationTest, TheShownPricesAreSentAgainEachRefreshPeriod) {
    StartStation(kQuarterHour);
    const PriceSet s = Submit(kPrices);
    ASSERT_TRUE(WaitState(s.id, SetState::Applied));
    clock_.Advance(kQuarterHour - 1);
    EXPECT_EQ(station_->WaitSettled(s.id, 200ms)->state, SetState::Applied);
    EXPECT_EQ(sim_.Accepted().size(), 1u);

    clock_.Advance(1);
    ASSERT_TRUE(changes_->WaitFor([&] { return sim_.Accepted().size() == 2; }));
    ASSERT_TRUE(changes_->WaitFor([&] {
        const auto v = station_->Display("route");
        return v->shown && v->shown->origin == Origin::Refresh && v->open.empty();
    }));
    EXPECT_EQ(station_->Display("route")->shown->prices, kPrices);
    EXPECT_EQ(sim_.Accepted()[1], Payload(kPrices));
}

TEST_F(StationTest, OnlyASetNotYetSentCanBeCancelled) {
    StartStation();
    const PriceSet future = Submit(kPrices, kStart + 60'000);
    const SetResult c = station_->Cancel(future.id);
    ASSERT_FALSE(c.refusal) << c.refusal.message;
    EXPECT_EQ(c.set->state, SetState::Cancelled);
    EXPECT_EQ(station_->Cancel(future.id).refusal.kind, Refusal::AlreadySent);

    const PriceSet now = Submit(kNewPrices);
    ASSERT_TRUE(WaitState(now.id, SetState::Applied));
    EXPECT_EQ(station_->Cancel(now.id).refusal.kind, Refusal::AlreadySent);
    EXPECT_EQ(station_->Cancel(now.id + 100).refusal.kind, Refusal::UnknownSet);

    clock_.Advance(120'000);
    EXPECT_EQ(station_->WaitSettled(now.id, 200ms)->state, SetState::Applied);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kNewPrices)});
}

TEST_F(StationTest, ARefusedSetReachesNeitherTheJournalNorTheLine) {
    StartStation();
    struct Bad {
        SubmitRequest request;
        Refusal::Kind kind;
        std::optional<std::size_t> product;
    };
    const std::vector<Bad> bad{
        {{"caisse", kPrices, {}, false, Origin::Api, ""}, Refusal::UnknownDisplay, {}},
        {{"route", {"1,899", "", "1.8", "", "", ""}, {}, false, Origin::Web, ""},
         Refusal::BadFormat,
         2},
        {{"route", {"", "", "", "", "", "é"}, {}, true, Origin::Api, ""}, Refusal::Unsendable, 5},
    };
    for (const Bad& b : bad) {
        const SetResult r = station_->Submit(b.request);
        EXPECT_FALSE(r.set);
        EXPECT_EQ(r.refusal.kind, b.kind);
        EXPECT_EQ(r.refusal.product, b.product);
        EXPECT_FALSE(r.refusal.message.empty());
    }
    EXPECT_TRUE(journal_->OpenSets().empty());
    EXPECT_TRUE(station_->Display("route")->open.empty());
    EXPECT_EQ(changes_->Count(), 0u);
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
}

TEST_F(StationTest, AfterAStopTheSetOnTheLineAndTheDueOnesGoAtOnceTheLaterWait) {
    PriceSet cut, due, later;
    cut.display = due.display = later.display = "route";
    cut.prices = kNewPrices;
    due.prices = kPrices;
    later.prices = kNewPrices;
    cut.createdAt = kStart - 10'000;
    due.createdAt = kStart - 5'000;
    due.at = kStart - 1'000;
    later.createdAt = kStart - 5'000;
    later.at = kStart + 60'000;
    ASSERT_TRUE(journal_->AddSet(cut));
    cut.state = SetState::Sending;
    cut.attempts = 1;
    ASSERT_TRUE(journal_->UpdateSet(cut));
    ASSERT_TRUE(journal_->AddSet(due));
    ASSERT_TRUE(journal_->AddSet(later));

    StartStation();
    ASSERT_TRUE(WaitState(due.id, SetState::Applied));
    EXPECT_EQ(StateOf(cut.id), SetState::Superseded);
    EXPECT_EQ(StateOf(later.id), SetState::Pending);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kPrices)});

    // A new station on the same journal knows what the display shows.
    station_->Stop();
    StartStation();
    const auto view = station_->Display("route");
    ASSERT_TRUE(view->shown);
    EXPECT_EQ(view->shown->id, due.id);
    ASSERT_EQ(view->open.size(), 1u);
    EXPECT_EQ(view->open[0].id, later.id);
}

}  // namespace
}  // namespace totem::agent
