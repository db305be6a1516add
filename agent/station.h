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
#include <vector>

#include "clock.h"
#include "journal.h"
#include "worker.h"

namespace totem::agent {

struct SubmitRequest {
    std::string display;
    PriceTexts prices;
    std::optional<UtcMs> at;
    bool force = false;
    Origin origin = Origin::Api;
    std::string version;
};

struct Refusal {
    enum Kind {
        None,
        UnknownDisplay,
        UnknownSet,
        BadFormat,     // a price not in the display's format
        Unsendable,    // a payload the line cannot carry
        AlreadySent,   // too late to cancel
        JournalError,  // the set could not be stored, so it was not taken
    };
    Kind kind = None;
    std::string code;     // stable: "unknown_display", "bad_price"...
    std::string message;  // French
    std::optional<std::size_t> product;
    explicit operator bool() const { return kind != None; }
};

struct SetResult {
    std::optional<PriceSet> set;
    Refusal refusal;
};

struct SetWithExchanges {
    PriceSet set;
    std::vector<ExchangeRecord> exchanges;  // newest first
};

// What changed: a set (setId), or a display alone (setId 0).
struct Change {
    std::string display;
    std::int64_t setId = 0;
};

class Station {
public:
    // Reads the open sets and the shown ones from the journal. A set caught
    // on the line by a stop is sent again.
    Station(std::vector<StationDisplay> displays, Journal& journal, Clock& clock,
            std::int64_t refreshMs);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void Start();
    void Stop();

    SetResult Submit(const SubmitRequest& request);
    SetResult Cancel(std::int64_t setId);

    std::vector<DisplayView> Displays() const;
    std::optional<DisplayView> Display(const std::string& id) const;
    std::optional<SetWithExchanges> Set(std::int64_t id);
    std::vector<ExchangeRecord> Exchanges(const ExchangeQuery& query);

    // Waits until the set has left pending and sending, or the time is up;
    // returns it as it is then.
    std::optional<PriceSet> WaitSettled(std::int64_t id, std::chrono::milliseconds timeout);

    // Called after every change, on the thread that made it; must not block.
    // A listener must outlive the workers: Stop() the station before it goes.
    void AddListener(std::function<void(const Change&)> listener);

    Clock& TimeSource() { return clock_; }

private:
    Worker* Find(const std::string& display) const;
    void Changed(const std::string& display, std::int64_t setId);

    Journal& journal_;
    Clock& clock_;
    std::vector<std::unique_ptr<Worker>> workers_;

    std::mutex changeMutex_;
    std::condition_variable changeSeen_;
    std::vector<std::function<void(const Change&)>> listeners_;
};

}  // namespace totem::agent
