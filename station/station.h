#pragma once
// The station: its displays and their workers, the journal, and the one way
// in for every front end (HTTP API, web page, MQTT). Front ends translate
// their input into these calls and the answers back; the rules live here.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "clock.h"
#include "display_view.h"
#include "journal/journal.h"
#include "wire/price_guard.h"

namespace totem::station {

class Worker;

struct SubmitRequest {
    std::string display;
    // A product left out keeps what the display's newest set gives it, decided
    // when the set is taken: the journal keeps the six that go out.
    wire::NamedPrices prices;
    std::optional<platform::Instant> at;
    bool force = false;
    wire::Origin origin = wire::Origin::Api;
    std::string version;
};

// Why the station did not do what it was asked.
struct StationRefusal {
    enum Kind {
        UnknownDisplay,
        UnknownSet,
        BadFormat,           // a price not in the display's format
        Unsendable,          // a payload the line cannot carry
        AlreadySent,         // too late to cancel
        JournalUnavailable,  // the journal cannot be written: nothing was done
        HeldBack,            // looks like a typing error: goes only when forced
    };
    Kind kind;
    std::string code;     // stable: "unknown_display", "bad_price", "journal_unavailable"...
    std::string message;  // French; for the journal, with its reason (disk full, read-only...)
    std::optional<std::size_t> product;
    std::vector<wire::HeldBack> heldBack;  // HeldBack: each price and the rule it breaks
};

template <typename T>
using StationResult = tl::expected<T, StationRefusal>;

// A set an outside system named: taken now, or the one it named so before.
struct VersionedSet {
    enum Outcome { Taken, AlreadyKnown };
    Outcome outcome;
    journal::PriceSet set;
};

struct SetWithExchanges {
    journal::PriceSet set;
    std::vector<journal::ExchangeRecord> exchanges;  // newest first
};

// The journal's chain as the station found it at start: its last rows each
// follow the one before, or the first that does not.
struct ChainState {
    bool intact = true;
    std::string detail;        // French, when it is not: the row and why
    std::int64_t checked = 0;  // rows checked
    std::string publicKey;     // hex; empty when the key could not be had
};

// What changed: a set (setId), or a display alone (setId 0).
struct Change {
    std::string display;
    std::int64_t setId = 0;
};

// The warning for the open sets of a display no longer in the settings:
// « 1 jeu en attente ignoré », « 2 jeux en attente ignorés ».
std::string IgnoredSetsLine(const std::string& display, std::size_t count);

class Station {
public:
    // Reads the open sets and the shown ones from the journal. A set caught
    // on the line by a stop is sent again.
    Station(std::vector<StationDisplay> displays, journal::Journal& journal, Clock& clock,
            platform::Millis refresh);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Before Start. The guard against typing errors every set not forced
    // must pass; the default settings until then.
    void Guard(wire::GuardSettings settings) { guard_ = settings; }
    // Before Start. The local median of each product for a display, when the
    // station knows the prices around it; without it no median is known.
    using MedianSource = std::function<wire::LocalMedians(const std::string& display)>;
    void UseLocalMedians(MedianSource medians) { medians_ = std::move(medians); }

    void Start();
    void Stop();

    StationResult<journal::PriceSet> Submit(const SubmitRequest& request);
    // For a system that names its sets (request.version, from request.origin):
    // a version already taken is not taken again, and a new one replaces the
    // older sets of the same origin that have not been on the line yet.
    StationResult<VersionedSet> SubmitVersioned(const SubmitRequest& request);
    StationResult<journal::PriceSet> Cancel(std::int64_t setId);

    std::vector<DisplayView> Displays() const;
    std::optional<DisplayView> Display(const std::string& id) const;
    std::optional<SetWithExchanges> Set(std::int64_t id);
    // The set as the journal has it now, without its exchanges.
    std::optional<journal::PriceSet> FindSet(std::int64_t id);
    std::vector<journal::ExchangeRecord> Exchanges(const journal::ExchangeQuery& query);
    // Whether the journal can be written, for /healthz, the page, /metrics.
    journal::JournalHealth JournalState() const;
    // "journal altéré" when the chain's tail did not verify at start: the
    // agent runs on, and says so.
    const ChainState& JournalChain() const { return chain_; }
    // The chain's head now, for head office to keep a copy.
    journal::ChainHeadInfo JournalHead() const { return journal_.ChainHead(); }

    // Waits until the set has left pending and sending, or the time is up;
    // returns it as it is then.
    std::optional<journal::PriceSet> WaitSettled(std::int64_t id,
                                                 std::chrono::milliseconds timeout);

    // Called after every change, on the thread that made it; must not block.
    // A listener must outlive the workers: Stop() the station before it goes.
    void AddListener(std::function<void(const Change&)> listener);

    Clock& TimeSource() { return clock_; }

private:
    Worker* Find(const std::string& display) const;
    // `replacing`: the origin whose waiting sets this one replaces.
    StationResult<journal::PriceSet> Take(const SubmitRequest& request,
                                          std::optional<wire::Origin> replacing);
    void Changed(const std::string& display, std::int64_t setId);

    journal::Journal& journal_;
    Clock& clock_;
    ChainState chain_;
    wire::GuardSettings guard_;
    MedianSource medians_;
    int healthListener_ = 0;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex versionedMutex_;
    // One set taken at a time: each takes its missing prices from the one
    // taken before it.
    std::mutex takeMutex_;

    std::mutex changeMutex_;
    std::condition_variable changeSeen_;
    std::vector<std::function<void(const Change&)>> listeners_;
};

}  // namespace totem::station
