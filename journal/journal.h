#pragma once
// The journal: every price set with its changes of state and every exchange
// with a display, in one SQLite file shared by the agent, totem-send and
// totem-journal. One thread of the journal writes: the changes handed to it
// while it commits go together into the next transaction, and each caller
// waits for its own. Reads go through connections of their own beside it, so
// a read never waits behind a commit.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "journal/error.h"
#include "price_set.h"

namespace totem::journal {

struct ExchangeRecord {
    std::int64_t id = 0;  // 0 until written
    Instant at{};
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

// A change of state of the check of one product of a display against the
// price the station declared, or of the feed itself (product and fuel empty).
struct DeclarationCheckRecord {
    std::int64_t id = 0;  // 0 until written
    Instant at{};         // when the change was seen
    std::string display;
    std::string product;  // the sign's key ("go"); empty for a fuel not on the sign
    std::string fuel;     // the feed's name ("Gazole"); empty for a product without one
    std::string state;    // "conforme", "ecart"...; for the feed, "feed_ok" or "feed_error"
    std::string shown;    // the sign's text: "1,739"
    std::optional<std::int64_t> declared;  // thousandths of a euro
    std::optional<Instant> declaredAt;
    std::optional<Instant> since;  // since when the state holds, as far as the check can tell
    std::string note;              // French: why the feed was refused
};

// Our price against the competitors' median for one product, as the last
// reading of its day (UTC) found them: the market's history. Not chained:
// it is what the feed said, not what the station did.
struct MarketPoint {
    Instant at{};
    std::string product;               // the sign's key: "go"
    std::optional<std::int64_t> ours;  // thousandths of a euro; none: no plausible price shown
    std::optional<double> median;      // thousandths; none: no competitor's price counted
};

// Only the filters given narrow the list; newest first (by when they
// happened, then by the order they were written).
struct ExchangeQuery {
    std::string display;  // empty: every display
    std::optional<Instant> since;
    std::optional<std::int64_t> setId;
    int limit = 100;
};

// Whether the journal can be written now; `since` is when it stopped.
struct JournalHealth {
    bool writable = true;
    std::string reason;
    std::optional<Instant> since;
    std::size_t waiting = 0;  // changes kept until the journal can be written again
};

// The set a display last acknowledged, and when.
struct AppliedSet {
    PriceSet set;
    Instant ackAt{};
};

// The journal's hash chain, as a check of it found it.
struct ChainBreak {
    std::int64_t place = 0;  // the row's place in the chain; 0 for a row that has none
    std::string table;       // "exchanges"
    std::int64_t rowId = 0;
    std::string what;  // French: "échange 12 (place 40) : son contenu ou sa place a changé"
};

struct ChainReport {
    std::int64_t rows = 0;       // rows checked
    std::int64_t headPlace = 0;  // the last row's place
    std::string headHash;        // its hash, hex
    std::int64_t checkpoints = 0;
    std::int64_t removed = 0;  // rows retention removed, as its checkpoints say
    // The public keys that signed the checkpoints, hex, oldest first.
    std::vector<std::string> keys;
    std::optional<ChainBreak> broken;  // the first row that does not follow
    // The place from which the links are keyed; 0 when the journal has no
    // keyed part yet.
    std::int64_t keyedFrom = 0;
    // French: what could not be checked and why (no key, no keyed part);
    // empty when everything was.
    std::string unchecked;
    bool Intact() const { return !broken.has_value() && unchecked.empty(); }
};

struct ChainHeadInfo {
    std::int64_t place = 0;  // 0: an empty journal
    std::string hash;        // hex SHA-256; 64 zeros for an empty journal
};

// One acknowledgement of a set, with its exchange.
struct AppliedEntry {
    std::int64_t exchangeId = 0;
    AppliedSet applied;
};

// "journal.sqlite".
inline constexpr const char* kJournalFile = "journal.sqlite";
// kJournalFile in the system's state folder; empty when there is none.
std::string DefaultJournalPath();

struct JournalOptions {
    // How long a write waits for another program holding the file.
    Millis busyTimeout{5'000};
    // How often a journal that cannot be written is tried again.
    Millis retryEvery{5'000};
    // Older exchanges and settled sets are removed, a few at a time when
    // nothing else is to be written; 0 keeps everything. The set a display
    // shows is kept whatever its age.
    int keepDays = 400;
    // The key that keys the chain's links and signs retention's
    // checkpoints; empty: beside the journal, its name with ".key"
    // (journal.key). Opened to write, the journal makes it when there is
    // none, and is not opened without it; opened to read, it is only read,
    // and without it the keyed links are not checked.
    std::string keyFile;
};

class Journal {
public:
    enum class Mode {
        Write,  // created when missing, brought to this release's schema, proved writable
        Read,   // must exist; nothing is written (totem-journal)
    };
    // What a change does when the journal cannot be written now.
    enum class Keep {
        OrRefuse,      // fails, and nothing is kept: the caller must not act on it
        UntilWritten,  // fails, and is kept and written, in order, once it can be
    };

    // Opens the journal at `path`; the error names the file and the reason.
    static Result<std::unique_ptr<Journal>> Open(const std::string& path, Mode mode = Mode::Write,
                                                 JournalOptions options = {});
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Stores a new set; its id. Never kept for later: a set is taken only
    // once it is on the disk.
    Result<std::int64_t> AddSet(const PriceSet& set, const std::string& note = {});
    // Stores the set's new state (and attempts, retry time).
    Result<void> UpdateSet(const PriceSet& set, const std::string& note, Keep keep);
    // Stores an exchange and, in the same transaction, the state it led the
    // set to when there is one; the exchange's id.
    Result<std::int64_t> AddExchange(const ExchangeRecord& exchange,
                                     const std::optional<PriceSet>& set, Keep keep);
    // Stores a change of a declaration check; its id.
    Result<std::int64_t> AddDeclarationCheck(const DeclarationCheckRecord& check, Keep keep);
    // Stores the market of one reading: each product's point replaces the
    // one of the same day.
    Result<std::int64_t> AddMarketPoints(const std::vector<MarketPoint>& points);
    // Removes one small batch of what retention no longer keeps; the number
    // of rows removed. The journal does this by itself when nothing else
    // waits.
    Result<std::int64_t> Prune();

    std::vector<PriceSet> OpenSets();
    // As it stands, changes still kept for later included.
    std::optional<PriceSet> Set(std::int64_t id);
    // The newest set of `display` from `origin` that an outside system named
    // `version`.
    std::optional<PriceSet> SetWithVersion(const std::string& display, Origin origin,
                                           const std::string& version);
    std::optional<AppliedSet> LastApplied(const std::string& display);
    std::optional<ExchangeRecord> LastExchange(const std::string& display);
    // The sets `display` acknowledged, newest first, each with the exchange
    // that brought it: `limit` of them before the exchange `beforeExchange`
    // (0: from the newest).
    std::vector<AppliedEntry> AppliedHistory(const std::string& display,
                                             std::int64_t beforeExchange, int limit);
    // The last set `display` acknowledged before `before`, by the clock of
    // its exchange: what the sign showed then.
    std::optional<AppliedSet> AppliedBefore(const std::string& display, Instant before);
    // The exchanges of `display` in [from, to), oldest first.
    std::vector<ExchangeRecord> ExchangesBetween(const std::string& display, Instant from,
                                                 Instant to);
    // Every display that has exchanges, in order.
    std::vector<std::string> DisplayIds();
    std::vector<ExchangeRecord> Exchanges(const ExchangeQuery& query);
    // The declaration checks of `display` (empty: all) in [from, to), oldest
    // first, after the last one of each product before `from`: the state at
    // `from` is known too.
    std::vector<DeclarationCheckRecord> DeclarationChecks(const std::string& display, Instant from,
                                                          Instant to);
    // The market's points from `from` on, oldest first.
    std::vector<MarketPoint> MarketHistory(Instant from);
    // Each product's (and the feed's) latest check of `display`.
    std::vector<DeclarationCheckRecord> LatestDeclarationChecks(const std::string& display);

    // Checks the chain from the row at `fromPlace` on (1: all of it), each
    // row against the one before; and, whatever the place, that no row is
    // outside the chain, that each checkpoint is signed, and that each set's
    // state is its last change's. The error: the journal could not be read.
    Result<ChainReport> VerifyChain(std::int64_t fromPlace = 1);
    // The same for the last `rows` rows only: what the agent checks at start.
    Result<ChainReport> VerifyChainTail(std::int64_t rows);
    ChainHeadInfo ChainHead();
    // The public key that signs this journal's checkpoints, hex; empty when
    // none could be read (KeyProblem() says why; opened to read only).
    std::string PublicKey() const;
    const std::string& KeyProblem() const;

    JournalHealth Health() const;
    // Called on the writer's thread each time the journal stops or starts
    // again being writable, until Forget is given the number it returns; must
    // not block.
    int OnHealthChange(std::function<void(const JournalHealth&)> listener);
    void ForgetHealthListener(int id);

    const std::string& Path() const;

    struct Impl;

private:
    explicit Journal(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace totem::journal
