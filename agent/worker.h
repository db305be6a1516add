#pragma once
// One display's worker: the only thread that opens its line. It keeps the
// display's open sets, sleeps until the next one is due (or a request comes),
// and journals each state before acting on it.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clock.h"
#include "journal.h"
#include "link/port_names.h"
#include "price_pattern.h"

namespace totem::agent {

struct StationDisplay {
    std::string id;
    std::string port;  // as configured: "com1", "/dev/ttyUSB0"
    PortPath device;   // what the worker opens, resolved once at start
    PricePattern pattern;
    std::string patternText;  // as configured, for the page's own check
};

// Exchanges so far, by result and diagnosis.
using ExchangeCounts = std::map<std::pair<std::string, std::string>, std::uint64_t>;

struct DisplayView {
    std::string id;
    std::string port;
    std::optional<PriceSet> shown;  // the set the display last acknowledged
    std::optional<UtcMs> shownAt;
    std::optional<ExchangeRecord> last;
    std::vector<PriceSet> open;  // pending, sending and failed sets, oldest first
    ExchangeCounts counts;
    std::string pricePattern;
};

class Worker {
public:
    // `changed(setId)` is called after every change of one of its sets (0 for
    // the display alone), never with the worker's lock held.
    Worker(StationDisplay display, Journal& journal, Clock& clock, std::int64_t refreshMs,
           std::function<void(std::int64_t setId)> changed);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // What the journal knew at start; before Start().
    void Restore(std::vector<PriceSet> open, std::optional<PriceSet> shown,
                 std::optional<UtcMs> shownAt, std::optional<ExchangeRecord> last);
    void Start();
    // Finishes the exchange under way, if any, and ends the thread.
    void Stop();

    // A set already in the journal.
    void Add(const PriceSet& set);

    enum class CancelResult { Cancelled, Sent, NotOpen };
    CancelResult Cancel(std::int64_t setId, PriceSet* cancelled);

    DisplayView View() const;
    const StationDisplay& Display() const { return display_; }

private:
    void Run();
    PriceSet* Find(std::int64_t id);
    void Remove(std::int64_t id);
    ExchangeRecord Exchange(const PriceSet& set, bool* acknowledged);
    // Runs `changed` for each id with the lock released.
    void Announce(std::unique_lock<std::mutex>& lock, std::vector<std::int64_t>& ids);

    StationDisplay display_;
    Journal& journal_;
    Clock& clock_;
    const std::int64_t refreshMs_;
    std::function<void(std::int64_t)> changed_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<PriceSet> open_;
    std::optional<PriceSet> shown_;
    std::optional<UtcMs> shownAt_;
    std::optional<ExchangeRecord> last_;
    ExchangeCounts counts_;
    int jumpId_ = 0;
    std::thread thread_;
};

}  // namespace totem::agent
