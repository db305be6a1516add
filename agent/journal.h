#pragma once
// The journal: every price set with its changes of state and every exchange
// with a display, in one SQLite file shared by the agent, totem-send and
// totem-journal. Each change is one transaction, committed before the caller
// goes on, so what was accepted survives a crash.
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "price_set.h"

namespace totem::agent {

struct ExchangeRecord {
    std::int64_t id = 0;
    UtcMs at = 0;
    std::string display;  // empty for totem-send
    std::string port;
    std::string payload;
    std::string result;     // "acknowledged", "not_acknowledged", "port_unavailable"...
    std::string diagnosis;  // stable code
    std::string message;    // French sentence
    std::int64_t durationMs = 0;
    std::string trace;  // one line per byte, as totem-send --trace writes it
    std::optional<std::int64_t> setId;
    std::string source = "agent";
};

struct ExchangeQuery {
    std::string display;  // empty: every display
    std::optional<UtcMs> since;
    std::optional<std::int64_t> setId;
    int limit = 100;
};

// "journal.sqlite".
inline constexpr const char* kJournalFile = "journal.sqlite";

class Journal {
public:
    enum class Mode {
        Write,  // created when missing, with its tables
        Read,   // must exist; nothing is written (totem-journal)
    };
    // Opens the journal at `path`. Null with the reason in *error.
    static std::unique_ptr<Journal> Open(const std::string& path, std::string* error,
                                         Mode mode = Mode::Write);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Stores a new set and gives it its id.
    bool AddSet(PriceSet& set, const std::string& note = {});
    // Stores the set's new state (and attempts, retry time).
    bool UpdateSet(const PriceSet& set, const std::string& note = {});
    // Stores an exchange and, in the same transaction, the state it led the
    // set to when there is one.
    bool AddExchange(ExchangeRecord& exchange, const PriceSet* set = nullptr);

    std::vector<PriceSet> OpenSets();
    std::optional<PriceSet> Set(std::int64_t id);
    // The newest set of `display` from `origin` that an outside system named
    // `version`: how the MQTT binding knows a version it already took.
    std::optional<PriceSet> SetWithVersion(const std::string& display, Origin origin,
                                           const std::string& version);
    // The set the display last acknowledged, and when.
    std::optional<PriceSet> LastApplied(const std::string& display, UtcMs* ackAt);
    std::optional<ExchangeRecord> LastExchange(const std::string& display);
    // Newest first.
    std::vector<ExchangeRecord> Exchanges(const ExchangeQuery& query);

    const std::string& LastError() const { return error_; }

private:
    explicit Journal(sqlite3* db);
    struct Statements;
    bool Exec(const char* sql);
    bool Fail(const char* what);
    bool WriteEvent(const PriceSet& set, const std::string& note);

    std::mutex mutex_;  // one connection, shared by the agent's threads
    sqlite3* db_;
    std::unique_ptr<Statements> st_;
    std::string error_;
};

}  // namespace totem::agent
