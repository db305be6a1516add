#pragma once
// One display's worker: the only thread that opens its line. It keeps the
// display's open sets, sleeps until the next one is due (or a request comes),
// and journals each state before acting on it. It never holds its lock while
// the journal writes, so a look at the display never waits behind a commit.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clock.h"
#include "display_view.h"
#include "schedule.h"

namespace totem::station {

class Worker {
public:
    // `changed(setId)` is called after every change of one of its sets (0 for
    // the display alone), never with the worker's lock held.
    Worker(StationDisplay display, journal::Journal& journal, Clock& clock,
           platform::Millis refresh, std::function<void(std::int64_t setId)> changed);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // What the journal knew at start; before Start().
    void Restore(std::vector<journal::PriceSet> open, std::optional<journal::AppliedSet> shown,
                 std::optional<journal::ExchangeRecord> last);
    void Start();
    // Finishes the exchange under way, if any, and ends the thread.
    void Stop();

    // A set already in the journal.
    void Add(const journal::PriceSet& set);

    // Cancels a set that has never been on the line. Refused: NotOpen,
    // TooLate, or Journal (the cancellation could not be written: the set
    // stays), with the journal's reason.
    Result<journal::PriceSet> Cancel(std::int64_t setId);
    // Cancels the sets of `origin` older than `newer` that have never been on
    // the line: an outside system's latest word replaces its earlier ones.
    void ReplaceOlder(wire::Origin origin, std::int64_t newer);
    // The prices of the newest set this display took (an open one or the one
    // it shows, in the order they were taken) that takes effect no later than
    // `at` (now when absent): a set scheduled later lends nothing early.
    // With `replacing`, the sets of that origin ReplaceOlder would cancel
    // lend nothing either.
    std::optional<PriceTexts> NewestPrices(std::optional<platform::Instant> at,
                                           std::optional<wire::Origin> replacing) const;

    DisplayView View() const;
    const StationDisplay& Display() const { return display_; }

private:
    struct Held {
        OpenSet open;
        bool cancelling = false;  // its cancellation is being written
    };

    void Run();
    // The steps of Run, each called with the lock held; each may let it go
    // while the journal writes or the line is busy.
    void Supersede(std::unique_lock<std::mutex>& lock, const std::vector<std::int64_t>& ids);
    void Send(std::unique_lock<std::mutex>& lock, std::int64_t id);
    void Refresh(std::unique_lock<std::mutex>& lock);

    static bool Replaceable(const Held& h, wire::Origin origin);
    std::vector<OpenSet> Candidates() const;
    Held* Find(std::int64_t id);
    void Remove(std::int64_t id);
    journal::ExchangeRecord Exchange(const journal::PriceSet& set, bool* acknowledged,
                                     Diagnosis* diagnosis);
    // Sets the journal could not write and did not keep are said.
    void Written(const journal::Result<void>& r, const journal::PriceSet& set);

    StationDisplay display_;
    journal::Journal& journal_;
    Clock& clock_;
    const platform::Millis refresh_;
    std::function<void(std::int64_t)> changed_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Held> open_;
    std::optional<journal::PriceSet> shown_;
    std::optional<platform::Instant> shownAt_;
    std::optional<platform::SteadyTime> lastAck_;  // for the refresh period
    std::optional<journal::ExchangeRecord> last_;
    ExchangeCounts counts_;
    int jumpId_ = 0;
    std::thread thread_;
};

}  // namespace totem::station
