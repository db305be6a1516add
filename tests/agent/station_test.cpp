// The station core with simulated displays on pseudo-terminals and a clock
// the test moves: the schedule, retries, refresh, a clock set by hand,
// cancelling, versions, a restart, and a journal that cannot be written.
#include "station/station.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "station/price_check.h"
#include "tests/agent/private_mount.h"
#include "tests/agent/sql_peer.h"
#include "tests/sim_fixture.h"

namespace totem::station {
namespace {

using namespace std::chrono_literals;
using journal::Journal;
using journal::PriceSet;
using platform::Millis;
using testing::SimulatedDisplay;
using wire::NameAll;
using wire::Origin;
using wire::SetState;

// Drives a station over a real journal file, displays simulated on pseudo-terminals and, in nearly
// all tests, a clock that moves only when told. A submitted set is written to the journal, sent by
// a worker when it is due, and its outcome is recorded and announced to listeners. Tests wait for
// that outcome through Changes or WaitSettled before they advance the clock, because retry and
// refresh times count from the moment the last exchange was recorded. The last tests take the
// journal away, by a lock from a second connection or a full disk, and check that sets already
// taken still go out.
const platform::Instant kStart = platform::FromUnixMs(1'798'088'400'000);  // 2026-12-24T05:00:00Z
const PriceTexts kPrices{"1,899", "1,859", "", "1,659", "0,999", ""};
// Each price differs from kPrices by 0,010 only, so either set can follow the other without being
// held back as a suspicious move.
const PriceTexts kNewPrices{"1,909", "1,869", "", "1,669", "0,989", ""};
const PriceTexts kOldPrices{"1,111", "", "", "", "", ""};
constexpr Millis kQuarterHour = 15min;

// The expected text comes from the same function the program uses: these tests check which prices
// go out and when, not how a payload is built.
std::string Payload(const PriceTexts& p) { return ComposePayload(p); }

// Wakes on every change of the station, to wait for a condition.
class Changes {
public:
    // StartStation creates this before it calls Start, so no change is missed. The listener keeps
    // a pointer to this object, which must therefore outlive the station's worker.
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
            // The predicate usually asks the station, and a worker announcing a change needs this
            // mutex. Holding it here could leave the two waiting for each other.
            l.unlock();
            const bool ok = pred();
            l.lock();
            return ok;
        });
    }
    // Lets a test show that nothing at all was announced, as for a refused set.
    std::size_t Count() {
        std::lock_guard l(m_);
        return seen_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Change> seen_;
};

// The port name is "com1" for each display; what tells them apart is the device path already
// filled in.
StationDisplay DisplayOn(const std::string& id, const SimulatedDisplay& sim) {
    return {id, "com1", PortPath{sim.DevicePath(), {}},
            PricePattern(), kDefaultPricePattern};
}

class StationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Started());
        OpenJournal();
    }
    void OpenJournal(journal::JournalOptions o = {}) {
        // The station works on *journal_, so it must go first. Opening the same path again keeps
        // the sets already stored, which lets a test change the options without losing them.
        station_.reset();
        journal_.reset();
        auto j = Journal::Open(JournalPath().string(), Journal::Mode::Write, o);
        ASSERT_TRUE(j) << platform::Said(j.error());
        journal_ = std::move(*j);
    }
    std::filesystem::path JournalPath() const { return dir_.Path() / journal::kJournalFile; }
    // `before`: settings given to the station before it starts.
    void StartStation(Millis refresh = Millis(0), std::vector<StationDisplay> more = {},
                      const std::function<void(Station&)>& before = {}) {
        std::vector<StationDisplay> displays;
        displays.push_back(DisplayOn("route", sim_));
        for (auto& d : more) displays.push_back(std::move(d));
        // Destroys the old station before the new one is built, since both would otherwise use the
        // same port and journal. A second call thus acts as a restart on the same journal and
        // clock.
        station_.reset();
        station_ = std::make_unique<Station>(std::move(displays), *journal_, clock_, refresh);
        // Replaces the listener only now that the old station, which called the previous one, is
        // gone.
        changes_ = std::make_unique<Changes>(*station_);
        if (before) before(*station_);
        station_->Start();
    }
    PriceSet Submit(const PriceTexts& prices, std::optional<platform::Instant> at = {},
                    const std::string& display = "route") {
        // Without a time the set is due at once. It is submitted unforced, so prices outside the
        // format or the guard's limits are refused, which adds a failure here and returns an empty
        // set.
        const auto r = station_->Submit({display, NameAll(prices), at, false, Origin::Api, ""});
        EXPECT_TRUE(r) << r.error().message;
        return r.value_or(PriceSet{});
    }
    // The set must exist: the result is used without a check, so pass only an id the station has
    // given out.
    SetState StateOf(std::int64_t id) { return station_->Set(id)->set.state; }
    int AttemptsOf(std::int64_t id) { return station_->Set(id)->set.attempts; }
    bool WaitState(std::int64_t id, SetState state) {
        return changes_->WaitFor([&] { return StateOf(id) == state; });
    }
    // Nothing more happens for a while: time for a worker that would act to
    // have acted.
    void Quiet() { std::this_thread::sleep_for(200ms); }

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
    // The time allowed here is real time; the station's own clock stands still meanwhile.
    const auto settled = station_->WaitSettled(s.id, 10s);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->state, SetState::Applied);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kPrices)});

    const auto view = station_->Display("route");
    ASSERT_TRUE(view && view->shown);
    EXPECT_EQ(view->shown->prices, kPrices);
    // The clock was not moved, so the moment of showing is exactly kStart.
    EXPECT_EQ(view->shownAt, kStart);
    EXPECT_TRUE(view->open.empty());
    ASSERT_TRUE(view->last);
    EXPECT_EQ(view->last->diagnosis, "acknowledged");

    const auto stored = station_->Set(s.id);
    ASSERT_EQ(stored->exchanges.size(), 1u);
    EXPECT_EQ(stored->exchanges[0].payload, Payload(kPrices));
    EXPECT_NE(stored->exchanges[0].trace.find("ENQ"), std::string::npos);
    EXPECT_EQ(stored->set.attempts, 1);
    EXPECT_TRUE(station_->JournalState().writable);
}

// A display with a line of its own (the load simulator's, in memory) gets
// the exchange there, and the serial display beside it keeps its port.
TEST_F(StationTest, ADisplayWithALineOfItsOwnIsServedThereAndNowhereElse) {
    std::vector<std::string> payloads;
    StationDisplay memory = DisplayOn("memoire", sim_);
    memory.device = PortPath{};  // no device: only the line can answer
    // Runs on the worker, while the list is read by the test only after WaitSettled has seen the
    // set applied. The function must fill in the result itself, because no serial exchange does
    // it.
    memory.line = [&payloads](LinkState& link) {
        payloads.push_back(link.payload);
        link.sendOk = 1;
        link.result = SendResult::Acknowledged;
        link.diagnosis = Diagnosis::Acknowledged;
    };
    std::vector<StationDisplay> more;
    more.push_back(std::move(memory));
    StartStation(Millis(0), std::move(more));
    const PriceSet s = Submit(kPrices, {}, "memoire");
    const auto settled = station_->WaitSettled(s.id, 10s);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->state, SetState::Applied);
    EXPECT_EQ(payloads, std::vector<std::string>{Payload(kPrices)});
    // The serial display got no set of its own, so a single byte here would mean the exchange went
    // to the wrong place.
    EXPECT_TRUE(sim_.Accepted().empty());
    EXPECT_EQ(station_->Display("memoire")->last->diagnosis, "acknowledged");
}

TEST_F(StationTest, AScheduledSetWaitsForItsTimeThenTheNewestDueWins) {
    StartStation();
    const PriceSet early = Submit(kPrices, kStart + 1min);
    const PriceSet late = Submit(kNewPrices, kStart + 2min);
    const PriceSet later = Submit(kPrices, kStart + 1h);
    // Nothing is due: the worker sleeps, and the display hears nothing.
    EXPECT_EQ(station_->WaitSettled(early.id, 300ms)->state, SetState::Pending);
    // The check is on raw bytes, not on accepted payloads, so even an attempt that failed would
    // show.
    EXPECT_TRUE(sim_.ReceivedBytes().empty());

    // Two are due at once: only the newer is sent.
    clock_.Advance(200s);
    // The 200 s pass the marks at 60 s and 120 s but not the one at one hour. The older set ends
    // as superseded without having been sent.
    ASSERT_TRUE(WaitState(late.id, SetState::Applied));
    EXPECT_EQ(StateOf(early.id), SetState::Superseded);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kNewPrices)});
    EXPECT_EQ(StateOf(later.id), SetState::Pending);

    // Now 3800 s after the start, past the 3600 s of the last set.
    clock_.Advance(1h);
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
        // Taken before the station starts, so its very first try finds the port in use.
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
    // The plan is checked against the recorded time of the failure: the first wait is 2 s.
    EXPECT_EQ(stored->set.retryAt, stored->set.updatedAt + 2s);
    EXPECT_EQ(stored->exchanges[0].diagnosis,
              GetParam().holdPort ? "port_in_use" : "no_answer_to_enq");

    // Second failure: the next wait is 5 s.
    clock_.Advance(2s);
    // Both conditions are needed. The state is already Failed from the first try, so it alone
    // would be true before the second try has run.
    ASSERT_TRUE(changes_->WaitFor(
        [&] { return AttemptsOf(s.id) == 2 && StateOf(s.id) == SetState::Failed; }));
    stored = station_->Set(s.id);
    EXPECT_EQ(stored->set.retryAt, stored->set.updatedAt + 5s);

    // The cause is removed before the time is up, so the next check shows that the worker keeps to
    // its plan and does not try early.
    held.reset();
    sim_.SetScript({});
    // The second failure was recorded at 2 s, so the third try is due at 7 s. This stops at 6,999
    // s, and the millisecond below reaches it.
    clock_.Advance(4999ms);
    EXPECT_EQ(station_->WaitSettled(s.id, 200ms)->attempts, 2);
    clock_.Advance(1ms);
    ASSERT_TRUE(WaitState(s.id, SetState::Applied));
    // Two failed exchanges and the good one: each try leaves its own record.
    EXPECT_EQ(station_->Set(s.id)->exchanges.size(), 3u);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kPrices)});
}

INSTANTIATE_TEST_SUITE_P(Station, RetryTest,
                         ::testing::Values(Failure{"display_silent", false},
                                           Failure{"port_held_by_another_program", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A technician sets the clock by an hour, back or forward, while the worker
// waits: the waits run on, the order of the sets does not change.
struct Step {
    const char* name;
    Millis by;          // how the wall clock is set
    bool refreshWait;   // during a refresh wait (else a retry wait)
    bool olderSetOpen;  // an older set is still being retried when a newer one comes
};

void PrintTo(const Step& c, std::ostream* os) { *os << c.name; }

class ClockStepTest : public StationTest, public ::testing::WithParamInterface<Step> {};

TEST_P(ClockStepTest, TheNewestSetEndsOnTheSignAndWaitsKeepTheirLength) {
    const Step& step = GetParam();
    // A retry case runs without refresh, so a second exchange there can only be a retry.
    StartStation(step.refreshWait ? kQuarterHour : Millis(0));
    if (step.refreshWait) {
        const PriceSet s = Submit(kPrices);
        ASSERT_TRUE(WaitState(s.id, SetState::Applied));
        // StepWall moves the wall clock alone, while Advance also lets waiting time pass. A worker
        // that measured its wait on the wall clock would refresh now after a step forward, or an
        // hour late after a step back.
        clock_.StepWall(step.by);
        Quiet();
        EXPECT_EQ(sim_.Accepted().size(), 1u) << "refreshed at the step";
        // Together with the millisecond below this makes exactly one period, so both too early and
        // too late are caught.
        clock_.Advance(kQuarterHour - 1ms);
        Quiet();
        EXPECT_EQ(sim_.Accepted().size(), 1u) << "refreshed before its period";
        clock_.Advance(1ms);
        ASSERT_TRUE(changes_->WaitFor([&] { return sim_.Accepted().size() == 2; }));
        EXPECT_EQ(sim_.Accepted()[1], Payload(kPrices));
        return;
    }
    // The display does not answer: the set waits 2 s for its next try.
    sim_.SetScript({{sim::Reply::Silence}, {}});
    const PriceSet old = Submit(kOldPrices);
    ASSERT_TRUE(WaitState(old.id, SetState::Failed));
    // Done only after the failure is recorded, so the step falls inside the 2 s wait.
    clock_.StepWall(step.by);
    Quiet();
    EXPECT_EQ(AttemptsOf(old.id), 1) << "tried again at the step";
    if (step.olderSetOpen) {
        // The display answers again; a newer set comes after the step.
        sim_.SetScript({});
        // After a step back the older set was taken at 05:00 and this one at 04:00 on the wall
        // clock. An order by that time would take the old prices for the newest.
        const PriceSet newer = Submit(kNewPrices);
        ASSERT_TRUE(WaitState(newer.id, SetState::Applied));
        EXPECT_EQ(StateOf(old.id), SetState::Superseded);
        // Far beyond the retry waits, so the replaced set would have come back by now if its retry
        // were still planned.
        clock_.Advance(2h);
        Quiet();
        EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kNewPrices)});
        EXPECT_EQ(station_->Display("route")->shown->id, newer.id);
        return;
    }
    // The step must not count towards the wait: 1999 ms later there is still one try, and the next
    // millisecond brings the second.
    clock_.Advance(1999ms);
    Quiet();
    EXPECT_EQ(AttemptsOf(old.id), 1) << "tried again before 2 s";
    clock_.Advance(1ms);
    ASSERT_TRUE(changes_->WaitFor([&] { return AttemptsOf(old.id) == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Station, ClockStepTest,
                         ::testing::Values(Step{"back_during_a_retry_wait", -1h, false, false},
                                           Step{"forward_during_a_retry_wait", 1h, false, false},
                                           Step{"back_during_a_refresh_wait", -1h, true, false},
                                           Step{"forward_during_a_refresh_wait", 1h, true, false},
                                           Step{"back_with_an_older_set_open", -1h, false, true},
                                           Step{"forward_with_an_older_set_open", 1h, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationTest, AScheduledSetFollowsTheWallClockWhenItIsSet) {
    StartStation();
    // Due at 05:30 by the wall clock. Set back an hour, the clock reads 04:00, and half an hour
    // later 04:30, so the set still waits although 30 minutes have passed. A scheduled time
    // follows the wall clock; a retry wait does not.
    const PriceSet s = Submit(kPrices, kStart + 30min);
    clock_.StepWall(-1h);
    clock_.Advance(30min);
    Quiet();
    EXPECT_EQ(StateOf(s.id), SetState::Pending);  // 04:30 on the wall clock
    clock_.StepWall(1h);                          // 05:30
    ASSERT_TRUE(WaitState(s.id, SetState::Applied));
}

// The system's clock as a technician sets it: the real one, moved by hand.
class SetByHand : public SystemClock {
public:
    // Stops the watch while offset_ and this WallNow still exist; by the time the base destructor
    // runs they are gone.
    ~SetByHand() override { StopWatching(); }
    platform::Instant WallNow() override { return SystemClock::WallNow() + offset_.load(); }
    // Reads and writes in two steps, which is enough as long as one thread alone sets the clock.
    // The value is atomic because the station's threads read it.
    void Set(Millis by) { offset_ = offset_.load() + by; }

private:
    std::atomic<Millis> offset_{Millis(0)};
};

// A worker sleeps for an hour until a scheduled set; the clock is set an
// hour forward: the set goes within the watch's second, not an hour later.
TEST_F(StationTest, TheSystemClockSetForwardWakesAWorkerWaitingForItsTime) {
    // Declared before the station, so it outlives it. This test uses the fixture's journal and
    // display but not its station, which was never started.
    SetByHand clock;
    Station station({DisplayOn("route", sim_)}, *journal_, clock, Millis(0));
    station.Start();
    const auto s =
        station.Submit({"route", NameAll(kPrices), clock.WallNow() + 1h, false, Origin::Api, ""});
    ASSERT_TRUE(s);
    // Gives the worker time to begin its long sleep; without it the set might be found due before
    // the worker had slept at all.
    Quiet();
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
    clock.Set(1h);
    EXPECT_TRUE(testing::WaitUntil([&] { return !sim_.Accepted().empty(); }, 10s));
    station.Stop();
}

TEST_F(StationTest, TheShownPricesAreSentAgainEachRefreshPeriod) {
    StartStation(kQuarterHour);
    const PriceSet s = Submit(kPrices);
    ASSERT_TRUE(WaitState(s.id, SetState::Applied));
    clock_.Advance(kQuarterHour - 1ms);
    EXPECT_EQ(station_->WaitSettled(s.id, 200ms)->state, SetState::Applied);
    EXPECT_EQ(sim_.Accepted().size(), 1u);

    clock_.Advance(1ms);
    ASSERT_TRUE(changes_->WaitFor([&] { return sim_.Accepted().size() == 2; }));
    // The simulator counts the payload before the station has recorded the exchange, so the view
    // needs a wait of its own. The refresh is a set with its own origin and becomes the one shown.
    ASSERT_TRUE(changes_->WaitFor([&] {
        const auto v = station_->Display("route");
        return v->shown && v->shown->origin == Origin::Refresh && v->open.empty();
    }));
    EXPECT_EQ(station_->Display("route")->shown->prices, kPrices);
    EXPECT_EQ(sim_.Accepted()[1], Payload(kPrices));
}

TEST_F(StationTest, OnlyASetNotYetSentCanBeCancelled) {
    StartStation();
    const PriceSet future = Submit(kPrices, kStart + 1min);
    const auto c = station_->Cancel(future.id);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(c->state, SetState::Cancelled);
    // AlreadySent also answers for a set that is already cancelled; it covers sets that are no
    // longer waiting, not only those sent.
    EXPECT_EQ(station_->Cancel(future.id).error().kind, StationRefusal::AlreadySent);

    const PriceSet now = Submit(kNewPrices);
    ASSERT_TRUE(WaitState(now.id, SetState::Applied));
    EXPECT_EQ(station_->Cancel(now.id).error().kind, StationRefusal::AlreadySent);
    EXPECT_EQ(station_->Cancel(now.id + 100).error().kind, StationRefusal::UnknownSet);

    // Passes the time of the cancelled set, which must not go out even then.
    clock_.Advance(2min);
    EXPECT_EQ(station_->WaitSettled(now.id, 200ms)->state, SetState::Applied);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kNewPrices)});
}

// A product a set does not name keeps what the display's newest set gives
// it, decided when the set is taken: the journal holds the six that go out.
struct NamingStep {
    NamingStep(wire::NamedPrices p, std::optional<Millis> i, PriceTexts s, std::string v = "",
               bool c = false, bool r = false)
        : prices(std::move(p)),
          in(i),
          stored(std::move(s)),
          version(std::move(v)),
          cancel(c),
          restart(r) {}
    wire::NamedPrices prices;
    std::optional<Millis> in;  // from kStart; at once when absent
    PriceTexts stored;         // the six the journal keeps for it
    std::string version;       // head office's set when given
    bool cancel;               // cancelled once taken
    bool restart;              // the station restarted before it
};

struct NamingCase {
    const char* name;
    std::vector<NamingStep> steps;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class NamingTest : public StationTest, public ::testing::WithParamInterface<NamingCase> {};

// An absent price and an empty one differ: the five empty braces mean "not named, keep it", while
// an empty text blanks the product.
const wire::NamedPrices kSp98Only{"1,919", {}, {}, {}, {}, {}};
const PriceTexts kPricesWithSp98{"1,919", "1,859", "", "1,659", "0,999", ""};

TEST_P(NamingTest, TheJournalAndTheLineCarryAllSix) {
    StartStation();
    std::vector<std::string> sent;
    for (const NamingStep& step : GetParam().steps) {
        // The new station has only the journal to learn from, so what it lends to the next set
        // must come from there.
        if (step.restart) StartStation();
        const std::optional<platform::Instant> at =
            step.in ? std::optional<platform::Instant>(kStart + *step.in) : std::nullopt;
        // A version marks a set as head office's and sends it through SubmitVersioned, which can
        // cancel earlier waiting sets of the same origin.
        const Origin origin = step.version.empty() ? Origin::Api : Origin::Mqtt;
        const SubmitRequest request{"route", step.prices, at, false, origin, step.version};
        const auto taken = step.version.empty() ? station_->Submit(request)
                                                : station_->SubmitVersioned(request).map(
                                                      [](const VersionedSet& v) { return v.set; });
        ASSERT_TRUE(taken) << taken.error().message;
        EXPECT_EQ(taken->prices, step.stored);
        // Checked in the journal as well as in the answer: the six prices are settled when the set
        // is taken, not when it is sent.
        EXPECT_EQ(station_->Set(taken->id)->set.prices, step.stored);
        if (step.cancel) {
            ASSERT_TRUE(station_->Cancel(taken->id));
        }
        // The clock is never moved here, so a scheduled set stays waiting and only those for now
        // are added to the expected payloads.
        if (!step.in) {
            ASSERT_TRUE(WaitState(taken->id, SetState::Applied));
            sent.push_back(Payload(step.stored));
        }
    }
    EXPECT_EQ(sim_.Accepted(), sent);
}

// SP95 shows which set lent its prices. A set for 2 h takes 1,869 from the one scheduled at 1 h. A
// set for now takes 1,859 from the one shown, since the scheduled one comes later. With the 1 h
// set cancelled, or replaced by version v2, the result is again 1,859.
INSTANTIATE_TEST_SUITE_P(
    Station, NamingTest,
    ::testing::Values(
        NamingCase{"FullThenOne",
                   {{NameAll(kPrices), {}, kPrices}, {kSp98Only, {}, kPricesWithSp98}}},
        NamingCase{"AnEmptyTextBlanks",
                   {{NameAll(kPrices), {}, kPrices},
                    {{"1,919", {}, {}, "", {}, {}}, {}, {"1,919", "1,859", "", "", "0,999", ""}}}},
        NamingCase{"TheFirstSetEverHasOnlyWhatItNames",
                   {{kSp98Only, {}, {"1,919", "", "", "", "", ""}}}},
        NamingCase{"AScheduledSetTakesFromTheNewestTakenBeforeIt",
                   {{NameAll(kPrices), {}, kPrices},
                    {NameAll(kNewPrices), 1h, kNewPrices},
                    {kSp98Only, 2h, {"1,919", "1,869", "", "1,669", "0,989", ""}}}},
        NamingCase{"ASetForNowTakesNothingFromOneScheduledLater",
                   {{NameAll(kPrices), {}, kPrices},
                    {NameAll(kNewPrices), 1h, kNewPrices},
                    {kSp98Only, {}, kPricesWithSp98}}},
        NamingCase{"ACancelledSetLendsNothing",
                   {{NameAll(kPrices), {}, kPrices},
                    {NameAll(kNewPrices), 1h, kNewPrices, "", true},
                    {kSp98Only, 2h, kPricesWithSp98}}},
        NamingCase{"HeadOfficesReplacedSetLendsNothing",
                   {{NameAll(kPrices), {}, kPrices},
                    {NameAll(kNewPrices), 1h, kNewPrices, "v1"},
                    {kSp98Only, 1h, kPricesWithSp98, "v2"}}},
        NamingCase{
            "AfterARestartTheJournalsNewestSetLends",
            {{NameAll(kPrices), {}, kPrices},
             {NameAll(kNewPrices), 1h, kNewPrices},
             {kSp98Only, 2h, {"1,919", "1,869", "", "1,669", "0,989", ""}, "", false, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The display's format is checked on the prices a set names; one it keeps
// passed, or was forced, with its own set.
TEST_F(StationTest, AKeptPriceIsNotCheckedAgainstTheFormat) {
    StartStation();
    const PriceTexts forced{"1,899", "", "", "1,6", "", ""};
    // "1,6" passes only because the set is forced. The next set does not name that product and is
    // not forced, yet it is taken with "1,6" kept.
    ASSERT_TRUE(station_->Submit({"route", NameAll(forced), {}, true, Origin::Api, ""}));
    const auto kept = station_->Submit({"route", kSp98Only, {}, false, Origin::Api, ""});
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->prices, (PriceTexts{"1,919", "", "", "1,6", "", ""}));
    // The same product is now named, with a point for a comma, so the format is checked and the
    // refusal points at place 0.
    const auto named =
        station_->Submit({"route", {"1.9", {}, {}, {}, {}, {}}, {}, false, Origin::Api, ""});
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().kind, StationRefusal::BadFormat);
    EXPECT_EQ(named.error().product, 0u);
}

TEST_F(StationTest, AVersionIsTakenOnceAndANewerOneReplacesItsOriginsWaitingSets) {
    StartStation();
    auto versioned = [&](const std::string& version, const PriceTexts& p,
                         std::optional<platform::Instant> at = {}) {
        return station_->SubmitVersioned({"route", NameAll(p), at, false, Origin::Mqtt, version});
    };
    const auto r1 = versioned("r1", kOldPrices, kStart + 1h);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->outcome, VersionedSet::Taken);
    const PriceSet local = Submit(kPrices, kStart + 2h);  // not head office's: stays

    // A version delivered twice must not make a second set: the answer carries the id of the
    // first.
    const auto again = versioned("r1", kOldPrices, kStart + 1h);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, VersionedSet::AlreadyKnown);
    EXPECT_EQ(again->set.id, r1->set.id);

    const auto r2 = versioned("r2", kNewPrices);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->outcome, VersionedSet::Taken);
    ASSERT_TRUE(WaitState(r2->set.id, SetState::Applied));
    // Taking r2 cancelled r1, which was still waiting. The local set has another origin and is
    // left alone.
    EXPECT_EQ(StateOf(r1->set.id), SetState::Cancelled);
    EXPECT_EQ(StateOf(local.id), SetState::Pending);
    // Passes the hour of r1 but not the two hours of the local set, so a payload other than r2's
    // would mean that r1 had survived.
    clock_.Advance(90min);
    Quiet();
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kNewPrices)});

    const auto bad = versioned("r3", {"1.8", "", "", "", "", ""});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, StationRefusal::BadFormat);
    EXPECT_EQ(station_->SubmitVersioned({"caisse", NameAll(kPrices), {}, false, Origin::Mqtt, "r4"})
                  .error()
                  .kind,
              StationRefusal::UnknownDisplay);
}

TEST_F(StationTest, ARefusedSetReachesNeitherTheJournalNorTheLine) {
    StartStation();
    struct Bad {
        SubmitRequest request;
        StationRefusal::Kind kind;
        std::optional<std::size_t> product;
    };
    // The third set is forced and still refused: confirmation does not help with a character that
    // cannot be sent. In the fourth nothing is shown yet, so there is no earlier price to compare
    // with.
    const std::vector<Bad> bad{
        {{"caisse", NameAll(kPrices), {}, false, Origin::Api, ""},
         StationRefusal::UnknownDisplay,
         {}},
        {{"route", NameAll({"1,899", "", "1.8", "", "", ""}), {}, false, Origin::Web, ""},
         StationRefusal::BadFormat,
         2},
        {{"route", NameAll({"", "", "", "", "", "é"}), {}, true, Origin::Api, ""},
         StationRefusal::Unsendable,
         5},
        // The first set a display gets: nothing shown, the band alone.
        {{"route", NameAll({"1,899", "", "", "7,915", "", ""}), {}, false, Origin::Mqtt, "v1"},
         StationRefusal::HeldBack,
         3},
    };
    for (const Bad& b : bad) {
        const auto r = station_->Submit(b.request);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, b.kind);
        EXPECT_EQ(r.error().product, b.product);
        EXPECT_FALSE(r.error().message.empty());
    }
    // A refusal must leave no trace in the four places looked at here: the journal, the display's
    // view, the listeners and the line.
    EXPECT_TRUE(journal_->OpenSets().empty());
    EXPECT_TRUE(station_->Display("route")->open.empty());
    EXPECT_EQ(changes_->Count(), 0u);
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
}

// What looks like a typing error waits for a confirmation, whichever way it
// comes in; confirmed, it goes like any other set.
TEST_F(StationTest, AHeldBackSetGoesOnlyWhenConfirmed) {
    wire::LocalMedians medians{};
    // Beside this median the SP95 prices 1,759 and 1,799 pass further down, while 1,899 is held
    // back.
    medians[1] = 1'700'000;  // SP95
    // The medians are handed over before Start, so the worker does not run without them.
    StartStation(Millis(0), {}, [&](Station& s) {
        s.UseLocalMedians([&](const std::string& display) {
            return display == "route" ? medians : wire::LocalMedians{};
        });
    });
    // Only the products given, by their place in kProducts.
    const auto asked = [](std::initializer_list<std::pair<std::size_t, std::string>> given) {
        wire::NamedPrices n;
        for (const auto& [p, text] : given) n[p] = text;
        return n;
    };
    const PriceSet first = Submit({"1,899", "1,759", "", "1,659", "", ""});
    ASSERT_TRUE(WaitState(first.id, SetState::Applied));

    struct Held {
        const char* name;
        wire::NamedPrices prices;
        std::vector<wire::GuardRule> rules;
    };
    // Against the first set below the table's rules differ by product: 1,659 to 1,859 is a move of
    // 0,200 and held, while SP95 from 1,759 to 1,899 moves 0,140 and breaks the median rule only.
    // The price 0,001 is reported for the band alone, not as a move too.
    const std::vector<Held> held{
        {"a move from the shown price", asked({{3, "1,859"}}), {wire::GuardRule::Move}},
        {"far from the local median", asked({{1, "1,899"}}), {wire::GuardRule::Median}},
        {"a placeholder and a move in one set",
         asked({{0, "0,001"}, {3, "1,859"}}),
         {wire::GuardRule::Band, wire::GuardRule::Move}},
    };
    for (const Held& h : held) {
        for (const Origin origin : {Origin::Web, Origin::Api}) {
            const auto r = station_->Submit({"route", h.prices, {}, false, origin, ""});
            ASSERT_FALSE(r) << h.name;
            EXPECT_EQ(r.error().kind, StationRefusal::HeldBack) << h.name;
            EXPECT_EQ(r.error().code, "held_back");
            std::vector<wire::GuardRule> rules;
            for (const auto& b : r.error().heldBack) rules.push_back(b.rule);
            EXPECT_EQ(rules, h.rules) << h.name << ": " << r.error().message;
        }
        // The row's name serves as the version, so each row brings a new one and none is answered
        // as already known.
        const auto versioned =
            station_->SubmitVersioned({"route", h.prices, {}, false, Origin::Mqtt, h.name});
        ASSERT_FALSE(versioned) << h.name;
        EXPECT_EQ(versioned.error().kind, StationRefusal::HeldBack) << h.name;
    }
    EXPECT_EQ(journal_->OpenSets().size(), 0u);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(first.prices)});

    // Within every rule it goes unconfirmed; past them, confirmed.
    const PriceSet small = Submit({"1,899", "1,799", "", "1,699", "", ""});
    ASSERT_TRUE(WaitState(small.id, SetState::Applied));
    // The fourth argument is the confirmation. The price is the 1,859 that was refused above, and
    // the confirmation is kept with the set.
    const auto confirmed =
        station_->Submit({"route", asked({{3, "1,859"}}), {}, true, Origin::Web, ""});
    ASSERT_TRUE(confirmed) << confirmed.error().message;
    ASSERT_TRUE(WaitState(confirmed->id, SetState::Applied));
    EXPECT_TRUE(station_->Set(confirmed->id)->set.force);
    EXPECT_EQ(station_->Display("route")->shown->prices[3], "1,859");
}

TEST_F(StationTest, AfterAStopTheSetOnTheLineAndTheDueOnesGoAtOnceTheLaterWait) {
    PriceSet cut, due, later;
    cut.display = due.display = later.display = "route";
    cut.prices = kNewPrices;
    due.prices = kPrices;
    later.prices = kNewPrices;
    cut.createdAt = kStart - 10s;
    due.createdAt = kStart - 5s;
    due.at = kStart - 1s;
    later.createdAt = kStart - 5s;
    later.at = kStart + 1min;
    // The journal gives out the ids, and the later checks look the sets up by them.
    for (PriceSet* s : {&cut, &due, &later}) s->id = *journal_->AddSet(*s);
    // Leaves the first set as a stop in mid-exchange would: one try begun, no outcome recorded.
    cut.state = SetState::Sending;
    cut.attempts = 1;
    ASSERT_TRUE(journal_->UpdateSet(cut, "envoi", Journal::Keep::OrRefuse));

    StartStation();
    // The interrupted set and the one due a second ago could both go at the start. Only the newer
    // is sent, and the interrupted one is superseded without a second try.
    ASSERT_TRUE(WaitState(due.id, SetState::Applied));
    EXPECT_EQ(StateOf(cut.id), SetState::Superseded);
    EXPECT_EQ(StateOf(later.id), SetState::Pending);
    EXPECT_EQ(sim_.Accepted(), std::vector<std::string>{Payload(kPrices)});

    // A new station on the same journal knows what the display shows.
    station_->Stop();
    StartStation();
    const auto view = station_->Display("route");
    ASSERT_TRUE(view->shown);
    // The clock has not moved since, so this comes from the journal and not from a new exchange.
    EXPECT_EQ(view->shown->id, due.id);
    ASSERT_EQ(view->open.size(), 1u);
    EXPECT_EQ(view->open[0].id, later.id);
}

// The worker waits for its "sending" to be written without its lock: a look
// at the display answers meanwhile.
TEST_F(StationTest, TheDisplayIsSeenWhileItsWorkerWaitsForTheJournal) {
    journal::JournalOptions o;
    // Longer than the waits of this test, so the worker is still held by the lock while the
    // display is being looked at.
    o.busyTimeout = 30s;
    OpenJournal(o);
    StartStation();
    // Taken before the lock is held, since adding a set has to write as well.
    const PriceSet s = Submit(kPrices, kStart + 2s);
    testing::SqlPeer other(JournalPath());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything, and keeps it
    // until COMMIT.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    clock_.Advance(2s);
    // The worker takes the set and waits for "sending" to be written; each
    // look at the display meanwhile answers at once (2 s is room enough for
    // a loaded machine, and far less than the wait for the journal).
    bool answered = true;
    const bool sending = testing::WaitUntil(
        [&] {
            // Asked on another thread, so that a call that hangs can be noticed after 2 s.
            auto v = std::async(std::launch::async, [&] { return station_->Display("route"); });
            // The assignment yields false and its negation true, so a slow answer ends the wait at
            // once and leaves the mark for the check below.
            if (v.wait_for(2s) != std::future_status::ready) return !(answered = false);
            const auto view = v.get();
            return !view->open.empty() && view->open[0].state == SetState::Sending;
        },
        10s);
    EXPECT_TRUE(answered) << "a look at the display waited for the journal";
    EXPECT_TRUE(sending);
    // The exchange begins only after the "sending" record is settled, so the line is silent as
    // long as the lock is held.
    EXPECT_TRUE(sim_.ReceivedBytes().empty());  // still writing "sending"
    ASSERT_TRUE(other.Exec("COMMIT"));
    ASSERT_TRUE(WaitState(s.id, SetState::Applied));
}

// Another program holds the journal: each call that writes says it is the
// journal, with its reason; what was taken before still goes out at its time.
enum class Fails { Add, Sending, Cancel };

struct JournalFailure {
    const char* name;
    Fails what;
    int displays;
};

void PrintTo(const JournalFailure& c, std::ostream* os) { *os << c.name; }

class JournalFailureTest : public StationTest,
                           public ::testing::WithParamInterface<JournalFailure> {};

TEST_P(JournalFailureTest, TheRefusalIsTheJournalsAndNothingTakenIsLost) {
    const JournalFailure& c = GetParam();
    journal::JournalOptions o;
    // The lock outlasts these 300 ms, so each write gives up with a reason. The shorter interval
    // below makes several later tries fall within the test.
    o.busyTimeout = 300ms;
    o.retryEvery = 100ms;
    OpenJournal(o);
    std::vector<std::unique_ptr<SimulatedDisplay>> sims;
    std::vector<StationDisplay> more;
    std::vector<std::string> ids{"route"};
    for (int d = 1; d < c.displays; ++d) {
        sims.push_back(std::make_unique<SimulatedDisplay>());
        ids.push_back("d" + std::to_string(d));
        more.push_back(DisplayOn(ids.back(), *sims.back()));
    }
    // Place 0 is the fixture's display, and place d is the extra one at d - 1.
    auto simOf = [&](std::size_t d) -> SimulatedDisplay& { return d == 0 ? sim_ : *sims[d - 1]; };
    ::testing::internal::CaptureStderr();
    StartStation(Millis(0), std::move(more));
    std::vector<PriceSet> taken;
    // Taken while the journal can still be written; these are the sets that must not be lost.
    for (const auto& id : ids) taken.push_back(Submit(kPrices, kStart + 2s, id));

    testing::SqlPeer other(JournalPath());
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    // Each display's call on a thread of its own, all at once.
    std::vector<std::future<StationResult<PriceSet>>> calls;
    for (std::size_t d = 0; d < ids.size(); ++d) {
        if (c.what == Fails::Add) {
            // The place is captured by value because the loop moves on while the thread runs; the
            // rest is shared by reference and stays in place until the futures are read.
            calls.push_back(std::async(std::launch::async, [&, d] {
                return station_->Submit({ids[d], NameAll(kNewPrices), {}, false, Origin::Api, ""});
            }));
        } else if (c.what == Fails::Cancel) {
            calls.push_back(
                std::async(std::launch::async, [&, d] { return station_->Cancel(taken[d].id); }));
        }
    }
    // In the "sending" case the list is empty and this loop does nothing, since there the worker
    // meets the failure and not a caller.
    for (auto& call : calls) {
        const auto r = call.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, StationRefusal::JournalUnavailable) << r.error().message;
        EXPECT_EQ(r.error().code, "journal_unavailable");
        EXPECT_NE(r.error().message.find("verrouillé"), std::string::npos) << r.error().message;
    }
    if (c.what == Fails::Sending) {
        // Makes the sets due while the lock is still held. The payload must arrive although
        // "sending" could not be written.
        clock_.Advance(2s);
        for (std::size_t d = 0; d < ids.size(); ++d) {
            EXPECT_TRUE(testing::WaitUntil([&] { return !simOf(d).Accepted().empty(); }, 10s))
                << ids[d] << ": a set taken before was held back by the journal";
        }
    } else {
        for (std::size_t d = 0; d < ids.size(); ++d) {
            const auto view = station_->Display(ids[d]);
            // Exactly the set taken before: a refused new set leaves nothing behind, and a refused
            // cancellation leaves the old set open.
            ASSERT_EQ(view->open.size(), 1u) << ids[d];
            EXPECT_EQ(view->open[0].id, taken[d].id);
            EXPECT_TRUE(simOf(d).ReceivedBytes().empty());
        }
    }
    const journal::JournalHealth down = station_->JournalState();
    EXPECT_FALSE(down.writable);
    EXPECT_NE(down.reason.find("verrouillé"), std::string::npos) << down.reason;
    EXPECT_TRUE(down.since.has_value());
    // Several tries fail meanwhile; it is said once.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(other.Exec("COMMIT"));

    // The station must find out by itself that the journal can be written again; no call is made
    // here to prompt it.
    ASSERT_TRUE(testing::WaitUntil([&] { return station_->JournalState().writable; }, 10s));
    for (std::size_t d = 0; d < ids.size(); ++d) {
        if (c.what == Fails::Sending) {
            ASSERT_TRUE(WaitState(taken[d].id, SetState::Applied)) << ids[d];
            // What could not be written during the lock is recorded afterwards, and once: the set
            // was not sent a second time to make up for it.
            EXPECT_EQ(station_->Set(taken[d].id)->exchanges.size(), 1u) << ids[d];
        } else if (c.what == Fails::Cancel) {
            // The clock was not moved in this case, so the set is still waiting and can be
            // cancelled now.
            EXPECT_TRUE(station_->Cancel(taken[d].id)) << ids[d];
        } else {
            EXPECT_TRUE(
                station_->Submit({ids[d], NameAll(kNewPrices), {}, false, Origin::Api, ""}));
        }
    }
    // Stopped before the captured text is read, so that the worker's last lines are in it.
    station_->Stop();
    const std::string log = ::testing::internal::GetCapturedStderr();
    auto count = [&](const char* pattern) {
        const std::regex re(pattern);
        return std::distance(std::sregex_iterator(log.begin(), log.end(), re),
                             std::sregex_iterator());
    };
    // One line when the journal is lost and one when it is back, however many workers fail and
    // however often the write is tried.
    EXPECT_EQ(count("journal : ne peut plus être écrit"), 1) << log;
    EXPECT_EQ(count("journal : de nouveau écrit"), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Station, JournalFailureTest,
                         ::testing::Values(JournalFailure{"add_fails", Fails::Add, 1},
                                           JournalFailure{"sending_fails", Fails::Sending, 1},
                                           JournalFailure{"cancel_fails", Fails::Cancel, 1},
                                           JournalFailure{"four_workers_fail_at_once",
                                                          Fails::Sending, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// The disk under the journal fills (a filesystem of its own, 256 KiB) after
// a set was taken for later: it goes out at its time all the same, and its
// record is written once there is room again.
TEST(StationOnAFullDisk, AScheduledSetGoesOutAtItsTimeAndIsRecordedLater) {
    testing::TempDir dir;
    // Nothing is asserted inside this function: it returns its failures as text, and the test
    // compares them with the empty string at the end.
    const auto report = testing::InPrivateMounts([&]() -> std::string {
        if (auto e = testing::MountTmpfs(dir.Path(), 256 * 1024); !e.empty()) return e;
        std::string failures;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) failures += what + "\n";
        };
        SimulatedDisplay sim;
        journal::JournalOptions o;
        o.retryEvery = 50ms;
        const auto path = dir.Path() / journal::kJournalFile;
        auto journal = Journal::Open(path.string(), Journal::Mode::Write, o);
        if (!journal) return "open : " + platform::Said(journal.error());
        ManualClock clock(kStart);
        Station station({DisplayOn("route", sim)}, **journal, clock, Millis(0));
        station.Start();
        const auto s =
            station.Submit({"route", NameAll(kPrices), kStart + 2s, false, Origin::Api, ""});
        if (!s) return "submit : " + s.error().message;

        // The disk is filled only after the set was accepted, so its first record is already
        // stored.
        if (!testing::FillUp(dir.Path() / "filler")) return "filler not made";
        clock.Advance(2s);
        check(testing::WaitUntil([&] { return !sim.Accepted().empty(); }, 10s),
              "the scheduled set was not sent on a full disk");
        // The display's view must follow the exchange even though its outcome cannot be written
        // yet.
        check(testing::WaitUntil([&] { return station.Display("route")->shown.has_value(); }),
              "the display does not show it");
        const journal::JournalHealth h = station.JournalState();
        check(!h.writable && h.reason.find("disque plein") != std::string::npos,
              "health: " + h.reason);
        // A set that cannot be stored is refused, while the one already taken was sent: the
        // station promises only what it has recorded.
        const auto refused =
            station.Submit({"route", NameAll(kNewPrices), {}, false, Origin::Api, ""});
        check(!refused && refused.error().kind == StationRefusal::JournalUnavailable &&
                  refused.error().message.find("disque plein") != std::string::npos,
              "a new set on a full disk");

        std::filesystem::remove(dir.Path() / "filler");
        check(testing::WaitUntil([&] { return station.JournalState().writable; }, 20s),
              "not writable again");
        // Stopped before the file is opened for reading, so that the check sees what was really
        // stored and not what the station holds in memory.
        station.Stop();
        auto reader = Journal::Open(path.string(), Journal::Mode::Read);
        if (!reader) return failures + "reread : " + platform::Said(reader.error());
        const auto stored = (*reader)->Set(s->id);
        check(stored && stored->state == SetState::Applied, "not recorded as applied");
        check((*reader)->Exchanges({}).size() == 1, "its exchange is not recorded");
        return failures;
    });
    // When the private mount gives a reason to skip, the disk was not tested, so the test is
    // marked as skipped with that reason instead of passing.
    if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
    EXPECT_EQ(report.failures, "");
}

}  // namespace
}  // namespace totem::station
