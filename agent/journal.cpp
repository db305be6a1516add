/*
 * Serves the journal's reads and writes over one SQLite file. A change goes to the single Writer,
 * which owns its own connection; without one, in Read mode, changes are refused. A read borrows a
 * Reader, a connection with its prepared statements, through a Lease that puts it back at the end
 * of the call. OpenSets, Set and SetWithVersion prefer the copy the writer keeps to the row in the
 * file. Queries that return lists or optionals answer a failure with an empty result, so only the
 * chain checks and the changes give the reason for one.
 */
#include "journal.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "journal_chain_sql.h"
#include "journal_key.h"
#include "journal_queries.h"
#include "journal_sql.h"
#include "journal_writer.h"

namespace totem::agent {

using namespace journal_sql;
namespace q = journal_queries;

namespace {

// Connections kept open between reads; more are opened while many read at
// once and closed after.
constexpr std::size_t kIdleReaders = 4;

// Closed after every statement of its owner, declared after it, is finalized.
struct Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    // sqlite3_close does nothing on null, and refuses with SQLITE_BUSY while a statement is still
    // open, which would leave the connection behind.
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// Used by one thread at a time, since a Lease takes it off the idle list; that is what allows
// SQLITE_OPEN_NOMUTEX. Members are destroyed in reverse order, so conn must stay first.
struct Reader {
    Connection conn;
    Statement openSets, set, setWithVersion, lastApplied, lastExchange, appliedHistory;
    // One per form of the exchange query, as its filters make it.
    std::map<std::string, std::unique_ptr<Statement>> exchanges;
};

// Puts the path before the reason and keeps the rest of the error: "disk I/O error" becomes
// "a.sqlite : disk I/O error".
JournalError At(const std::string& path, JournalError e) {
    e.reason = path + " : " + e.reason;
    return e;
}

}  // namespace

struct Journal::Impl {
    std::string path;
    Mode mode = Mode::Write;
    JournalOptions options;
    std::unique_ptr<Writer> writer;  // none when opened to read
    std::string publicKey;           // hex; empty without a key
    // Why the key could not be loaded or created. Also empty in Read mode, where no key is looked
    // for.
    std::string keyProblem;

    // Guards idle only. Connections are opened and queries run without it, so a slow read does not
    // hold up the others.
    std::mutex readersMutex;
    std::vector<std::unique_ptr<Reader>> idle;

    JournalResult<std::unique_ptr<Reader>> OpenReader() const;

    // A reader for the length of one query.
    class Lease {
    public:
        // Takes the reader returned last, or opens a new one. The inner block ends the lock before
        // OpenReader, which may wait on the file.
        explicit Lease(Impl& impl) : impl_(impl) {
            {
                std::lock_guard l(impl_.readersMutex);
                if (!impl_.idle.empty()) {
                    reader_ = std::move(impl_.idle.back());
                    impl_.idle.pop_back();
                    return;
                }
            }
            // The reason of a failed open is dropped here: the lease is then false, and must be
            // tested before -> is used.
            if (auto r = impl_.OpenReader()) reader_ = std::move(*r);
        }
        // With six readers out at once, the first four returned are kept and the last two closed.
        // Closing happens when reader_ is destroyed, after the lock is released.
        ~Lease() {
            if (!reader_) return;
            std::lock_guard l(impl_.readersMutex);
            if (impl_.idle.size() < kIdleReaders) impl_.idle.push_back(std::move(reader_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Reader* operator->() const { return reader_.get(); }
        explicit operator bool() const { return reader_ != nullptr; }

    private:
        Impl& impl_;
        std::unique_ptr<Reader> reader_;
    };

    // Replaces a set read from the file by the writer's copy of the same id, if it has one. A
    // value given always gives a value back, which OpenSets relies on when it dereferences the
    // result.
    std::optional<PriceSet> WithKept(std::optional<PriceSet> s) const {
        if (!s || !writer) return s;
        if (auto kept = writer->Kept(s->id)) return kept;
        return s;
    }
};

JournalResult<std::unique_ptr<Reader>> Journal::Impl::OpenReader() const {
    auto r = std::make_unique<Reader>();
    // Read-write even to read: a reader of a WAL journal may have to set up
    // its shared memory. query_only keeps it from writing.
    const int flags =
        (mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // SQLite usually hands back a connection even when the open fails. ErrorOf reads the reason
    // from it, and r closes it on return.
    if (const int rc = sqlite3_open_v2(path.c_str(), &r->conn.db, flags, nullptr);
        rc != SQLITE_OK) {
        return tl::unexpected(At(path, ErrorOf(r->conn.db, rc)));
    }
    sqlite3_busy_timeout(r->conn.db, static_cast<int>(options.busyTimeout.count()));
    if (auto e = Exec(r->conn.db, "PRAGMA query_only = 1"); !e) return tl::unexpected(e.error());
    // The fixed queries are prepared at once, so a file lacking one of their tables or columns
    // fails here with a reason instead of giving empty answers later.
    const std::pair<Statement*, const std::string*> sql[] = {
        {&r->openSets, &q::kOpenSets},
        {&r->set, &q::kSet},
        {&r->setWithVersion, &q::kSetWithVersion},
        {&r->lastApplied, &q::kLastApplied},
        {&r->lastExchange, &q::kLastExchange},
        {&r->appliedHistory, &q::kAppliedHistory},
    };
    for (const auto& [stmt, text] : sql) {
        if (auto e = stmt->Prepare(r->conn.db, *text); !e)
            return tl::unexpected(At(path, e.error()));
    }
    return r;
}

JournalResult<std::unique_ptr<Journal>> Journal::Open(const std::string& path, Mode mode,
                                                      JournalOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->mode = mode;
    impl->options = options;
    // The first reader is opened now to prove that the file exists and has the expected schema,
    // then left idle for the first query.
    if (mode == Mode::Read) {
        auto r = impl->OpenReader();
        if (!r) return tl::unexpected(r.error());
        if (auto c = CheckSchema((*r)->conn.db); !c) return tl::unexpected(At(path, c.error()));
        impl->idle.push_back(std::move(*r));
        return std::unique_ptr<Journal>(new Journal(std::move(impl)));
    }

    // Owned by this function until Writer::Start takes it; each failure before that must go
    // through fail, which closes it.
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The argument is built before the call, so ErrorOf still reads its message from an open
    // connection.
    auto fail = [&](JournalError e) -> JournalResult<std::unique_ptr<Journal>> {
        sqlite3_close(db);
        return tl::unexpected(At(path, std::move(e)));
    };
    if (rc != SQLITE_OK) return fail(ErrorOf(db, rc));
    // SQLite opens a file it cannot write for reading, silently.
    if (sqlite3_db_readonly(db, "main") == 1) {
        return fail({JournalError::ReadOnly, "fichier en lecture seule"});
    }
    // Another program (totem-send, totem-journal) may hold the file for a
    // moment: wait for it rather than fail.
    sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
    // FULL: a commit is on the disk before the caller goes on, so an accepted
    // set survives a power cut too, not only a crash of the process.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
        // foreign_keys holds for one connection and cannot change inside a transaction, so it is
        // set here, ahead of the schema work.
        if (auto e = Exec(db, pragma); !e) return fail(e.error());
    }
    if (auto e = PrepareSchema(db); !e) return fail(e.error());
    // A journal whose key cannot be read is written all the same; only
    // retention waits for the key.
    std::optional<chain::SigningKey> key;
    const std::string keyFile = options.keyFile.empty() ? chain::KeyPathFor(path) : options.keyFile;
    if (auto k = chain::SigningKey::LoadOrCreate(keyFile)) {
        key = std::move(*k);
        impl->publicKey = chain::Hex(key->Public());
    } else {
        impl->keyProblem = k.error();
    }
    // From here db belongs to the writer, whether Start succeeds or not. The key is moved in too,
    // which is why the public half was copied out above.
    auto writer = Writer::Start(db, options, std::move(key));
    if (!writer) {
        db = nullptr;  // the writer has closed it
        return fail(writer.error());
    }
    impl->writer = std::move(*writer);
    return std::unique_ptr<Journal>(new Journal(std::move(impl)));
}

Journal::Journal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Journal::~Journal() {
    // The writer first: what it still writes may be read by nobody now.
    impl_->writer.reset();
    // A Lease refers to Impl and gives its reader back to this list, so the reads must have ended
    // before the journal is destroyed.
    impl_->idle.clear();
}

const std::string& Journal::Path() const { return impl_->path; }

namespace {

JournalError ReadOnlyJournal() {
    return {JournalError::ReadOnly, "journal ouvert en lecture seule"};
}

}  // namespace

JournalResult<std::int64_t> Journal::AddSet(const PriceSet& set, const std::string& note) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewSet{set, note}, Keep::OrRefuse);
}

// Only success or failure is passed on; the number that Write returns is dropped.
JournalResult<void> Journal::UpdateSet(const PriceSet& set, const std::string& note, Keep keep) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    auto r = impl_->writer->Write(SetChange{set, note}, keep);
    if (!r) return tl::unexpected(r.error());
    return {};
}

// The exchange and the set's state travel as one change, so the caller need not follow with
// UpdateSet.
JournalResult<std::int64_t> Journal::AddExchange(const ExchangeRecord& exchange,
                                                 const std::optional<PriceSet>& set, Keep keep) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewExchange{exchange, set}, keep);
}

JournalResult<std::int64_t> Journal::AddDeclarationCheck(const DeclarationCheckRecord& check,
                                                         Keep keep) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewCheck{check}, keep);
}

// Goes through the writer like any other change, so retention does not open a second writing
// connection.
JournalResult<std::int64_t> Journal::Prune() {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(PruneStep{}, Keep::OrRefuse);
}

// The file decides which sets are listed; WithKept then only replaces their content. A set may
// thus come back in a newer state than the one the query chose it by.
std::vector<PriceSet> Journal::OpenSets() {
    std::vector<PriceSet> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Use s(r->openSets.get());
    while (s.Step() == SQLITE_ROW) out.push_back(*impl_->WithKept(ReadSet(s)));
    return out;
}

// Asks the writer first, so a set it keeps is found without a reader, even when none can be
// opened.
std::optional<PriceSet> Journal::Set(std::int64_t id) {
    if (impl_->writer) {
        if (auto kept = impl_->writer->Kept(id)) return kept;
    }
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    Use s(r->set.get());
    s.Int(1, id);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return ReadSet(s);
}

std::optional<PriceSet> Journal::SetWithVersion(const std::string& display, Origin origin,
                                                const std::string& version) {
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    Use s(r->setWithVersion.get());
    s.Text(1, display).Text(2, OriginName(origin)).Text(3, version);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return impl_->WithKept(ReadSet(s));
}

std::optional<AppliedSet> Journal::LastApplied(const std::string& display) {
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    Use s(r->lastApplied.get());
    s.Text(1, display);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    // The time is read at column 17, with the set read from the first column on; AppliedBefore has
    // the time first and the set from column 1. These numbers must follow any change to the
    // queries' columns.
    return AppliedSet{ReadSet(s), s.ColTime(17)};
}

std::optional<ExchangeRecord> Journal::LastExchange(const std::string& display) {
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    Use s(r->lastExchange.get());
    s.Text(1, display);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return ReadExchange(s);
}

std::vector<AppliedEntry> Journal::AppliedHistory(const std::string& display,
                                                  std::int64_t beforeExchange, int limit) {
    std::vector<AppliedEntry> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Use s(r->appliedHistory.get());
    // Zero or less means no upper bound, hence INT64_MAX.
    s.Text(1, display).Int(2, beforeExchange > 0 ? beforeExchange : INT64_MAX).Int(3, limit);
    while (s.Step() == SQLITE_ROW) {
        // The set's columns follow the exchange's id and time.
        AppliedEntry e;
        e.exchangeId = s.ColInt(0);
        e.applied.ackAt = s.ColTime(1);
        e.applied.set = ReadSet(s, 2);
        out.push_back(std::move(e));
    }
    // Puts the highest exchange id first whatever order the query gave: 7, 12, 9 becomes 12, 9, 7.
    // The limit has already been applied by then.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.exchangeId > b.exchangeId; });
    return out;
}

std::optional<AppliedSet> Journal::AppliedBefore(const std::string& display, Instant before) {
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    // Declared after the lease and before the Use, so it is finalized before the connection goes
    // back to the idle list.
    Statement stmt;
    if (!stmt.Prepare(r->conn.db, q::kAppliedBefore)) return std::nullopt;
    Use s(stmt.get());
    s.Text(1, display).Time(2, before);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return AppliedSet{ReadSet(s, 1), s.ColTime(0)};
}

std::vector<ExchangeRecord> Journal::ExchangesBetween(const std::string& display, Instant from,
                                                      Instant to) {
    std::vector<ExchangeRecord> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Statement stmt;
    if (!stmt.Prepare(r->conn.db, q::kExchangesBetween)) return out;
    Use s(stmt.get());
    s.Text(1, display).Time(2, from).Time(3, to);
    while (s.Step() == SQLITE_ROW) out.push_back(ReadExchange(s));
    return out;
}

std::vector<std::string> Journal::DisplayIds() {
    std::vector<std::string> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Statement stmt;
    if (!stmt.Prepare(r->conn.db, q::kDisplayIds)) return out;
    Use s(stmt.get());
    while (s.Step() == SQLITE_ROW) out.push_back(s.ColText(0));
    return out;
}

std::vector<ExchangeRecord> Journal::Exchanges(const ExchangeQuery& query) {
    std::vector<ExchangeRecord> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    const std::string sql = q::ExchangesSql(query);
    // The SQL text is the key, and the map belongs to the reader because a statement works only on
    // the connection that prepared it. A new text first gets a null entry, filled below.
    auto& stmt = r->exchanges[sql];
    if (!stmt) {
        stmt = std::make_unique<Statement>();
        if (!stmt->Prepare(r->conn.db, sql)) {
            // Removes the null entry just made. stmt refers to it, so it must not be used after
            // this line.
            r->exchanges.erase(sql);
            return out;
        }
    }
    Use s(stmt->get());
    // The places stay the same whichever filters shaped the text: display, since, set, limit.
    s.Text(1, query.display).MaybeTime(2, query.since).MaybeInt(3, query.setId);
    s.Int(4, query.limit);
    while (s.Step() == SQLITE_ROW) out.push_back(ReadExchange(s));
    return out;
}

namespace {

// ReadCheck reads these by position, 0 for id to 10 for note: change both together.
const std::string kCheckColumns =
    "id, at_ms, display, product, fuel, state, shown, declared, declared_ms, since_ms, note";

DeclarationCheckRecord ReadCheck(const Use& q) {
    DeclarationCheckRecord c;
    c.id = q.ColInt(0);
    c.at = q.ColTime(1);
    c.display = q.ColText(2);
    c.product = q.ColText(3);
    c.fuel = q.ColText(4);
    c.state = q.ColText(5);
    c.shown = q.ColText(6);
    c.declared = q.ColMaybeInt(7);
    c.declaredAt = q.ColMaybeTime(8);
    c.since = q.ColMaybeTime(9);
    c.note = q.ColText(10);
    return c;
}

// Rare queries (a report, a start): prepared for the one use. A statement
// without ?2 or ?3 leaves them unbound.
std::vector<DeclarationCheckRecord> Checks(sqlite3* db, const std::string& sql,
                                           const std::string& display, Instant from, Instant to) {
    std::vector<DeclarationCheckRecord> out;
    Statement stmt;
    if (!stmt.Prepare(db, sql)) return out;
    Use q(stmt.get());
    q.Text(1, display).Time(2, from).Time(3, to);
    while (q.Step() == SQLITE_ROW) out.push_back(ReadCheck(q));
    return out;
}

}  // namespace

// Gives the state at the start of the period, then its changes. For one product checked at 40, 90,
// 100, 150 and 200, the period from 100 to 200 gives 90, 100 and 150: the last before it, then
// those inside, its end excluded.
std::vector<DeclarationCheckRecord> Journal::DeclarationChecks(const std::string& display,
                                                               Instant from, Instant to) {
    Impl::Lease r(*impl_);
    if (!r) return {};
    // An empty display selects them all.
    const std::string which = "(?1 = '' OR display = ?1)";
    auto out = Checks(r->conn.db,
                      "SELECT " + kCheckColumns +
                          " FROM declaration_checks WHERE id IN (SELECT max(id) FROM "
                          "declaration_checks WHERE at_ms < ?2 AND " +
                          which + " GROUP BY display, product, fuel) ORDER BY at_ms, id",
                      display, from, to);
    auto in = Checks(r->conn.db,
                     "SELECT " + kCheckColumns +
                         " FROM declaration_checks WHERE at_ms >= ?2 AND at_ms < ?3 AND " + which +
                         " ORDER BY at_ms, id",
                     display, from, to);
    // Rows of the first query are all earlier than from, so the joined list stays in time order.
    out.insert(out.end(), in.begin(), in.end());
    return out;
}

std::vector<DeclarationCheckRecord> Journal::LatestDeclarationChecks(const std::string& display) {
    Impl::Lease r(*impl_);
    if (!r) return {};
    // Display is matched exactly here, so an empty one does not mean all. The conditions ?2 = ?2
    // and ?3 = ?3 are true for the times given, and exist so that Checks has those places to bind.
    return Checks(r->conn.db,
                  "SELECT " + kCheckColumns +
                      " FROM declaration_checks WHERE id IN (SELECT max(id) FROM "
                      "declaration_checks WHERE display = ?1 AND ?2 = ?2 AND ?3 = ?3 GROUP BY "
                      "product, fuel) ORDER BY id",
                  display, Instant{}, Instant{});
}

JournalResult<ChainReport> Journal::VerifyChain(std::int64_t fromPlace) {
    Impl::Lease r(*impl_);
    if (!r) return tl::unexpected(JournalError{JournalError::Unreadable, "journal illisible"});
    // One read transaction: the rows walked are those of one moment, even
    // while the writer goes on.
    if (auto b = Exec(r->conn.db, "BEGIN"); !b) return tl::unexpected(b.error());
    // The last argument is true when the walk starts at the chain's beginning, for 1 or anything
    // below.
    auto report = VerifyChainOn(r->conn.db, fromPlace, fromPlace <= 1);
    // Run even when the check failed: a reader returned with its transaction open would refuse the
    // next BEGIN and go on seeing old rows.
    Exec(r->conn.db, "COMMIT");
    return report;
}

JournalResult<ChainReport> Journal::VerifyChainTail(std::int64_t rows) {
    const ChainHeadInfo head = ChainHead();
    // With the head at 1000, 100 rows start at 901; with the head at 50 the result is -49, raised
    // to 1. Rows added since the head was read are not excluded, as no end is passed.
    return VerifyChain(std::max<std::int64_t>(1, head.place - rows + 1));
}

// Place 0 with the genesis hash stands for an empty chain, and is also the answer when the head
// cannot be read or the schema is older than version 2.
ChainHeadInfo Journal::ChainHead() {
    ChainHeadInfo info{0, chain::Hex(chain::kGenesis)};
    Impl::Lease r(*impl_);
    if (!r) return info;
    const auto version = UserVersion(r->conn.db);
    if (!version || *version < 2) return info;
    Statement head;
    if (!head.Prepare(r->conn.db, HeadSql())) return info;
    if (const auto h = ReadHead(r->conn.db, head.get())) {
        info.place = h->place;
        info.hash = chain::Hex(h->hash);
    }
    return info;
}

std::string Journal::PublicKey() const { return impl_->publicKey; }
const std::string& Journal::KeyProblem() const { return impl_->keyProblem; }

JournalHealth Journal::Health() const {
    // A journal opened to read reports itself as not writable, with the same reason its refused
    // changes give.
    if (!impl_->writer) return {false, ReadOnlyJournal().reason, std::nullopt, 0};
    return impl_->writer->Health();
}

int Journal::OnHealthChange(std::function<void(const JournalHealth&)> listener) {
    // 0 means that no listener was registered; in Read mode, handing it to ForgetHealthListener
    // does nothing.
    return impl_->writer ? impl_->writer->OnHealthChange(std::move(listener)) : 0;
}

void Journal::ForgetHealthListener(int id) {
    if (impl_->writer) impl_->writer->ForgetHealthListener(id);
}

}  // namespace totem::agent
