/*
 * Opens the journal's SQLite file in one of two modes and splits the work between two paths. A
 * change is wrapped in a typed step and handed to the single writer, which answers with a number
 * or an error. A read leases a connection of its own, binds a prepared statement and turns its
 * rows into records. A journal opened to read has no writer, so each change is refused before
 * anything else is done. A read that gets no connection answers as if nothing was found.
 */
#include "journal.h"

#include <mutex>

#include "journal_impl.h"
#include "journal_key.h"
#include "journal_queries.h"
#include "platform/state_dir.h"

namespace totem::journal {

using namespace sql;
namespace q = queries;

namespace {

// Only the words change: the code, SQLite's own text and the kept flag go through as they came.
Error At(const std::string& path, Error e) {
    e.words = path + " : " + e.words;
    return e;
}

}  // namespace

// Prepares the statements whose text is fixed; those of Exchanges() depend on its filters and are
// prepared at first use. A failure on the way destroys the half-built reader, so a reader that is
// returned has all six ready.
Result<std::unique_ptr<Reader>> Journal::Impl::OpenReader() const {
    auto r = std::make_unique<Reader>();
    // Read-write even to read: a reader of a WAL journal may have to set up
    // its shared memory. query_only keeps it from writing.
    const int flags =
        (mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // SQLITE_OPEN_NOMUTEX takes away SQLite's own lock on the connection, so a reader must serve
    // one thread at a time.
    auto conn = sqlite::Open(path, flags, options.busyTimeout);
    if (!conn) return tl::unexpected(At(path, ErrorOf(conn.error())));
    r->conn = std::move(*conn);
    if (auto e = Exec(r->conn.get(), "PRAGMA query_only = 1"); !e)
        return tl::unexpected(e.error());
    const std::pair<Statement*, const std::string*> sql[] = {
        {&r->openSets, &q::kOpenSets},
        {&r->set, &q::kSet},
        {&r->setWithVersion, &q::kSetWithVersion},
        {&r->lastApplied, &q::kLastApplied},
        {&r->lastExchange, &q::kLastExchange},
        {&r->appliedHistory, &q::kAppliedHistory},
    };
    for (const auto& [stmt, text] : sql) {
        if (auto e = stmt->Prepare(r->conn.get(), *text); !e)
            return tl::unexpected(At(path, ErrorOf(e.error())));
    }
    return r;
}

Result<std::unique_ptr<Journal>> Journal::Open(const std::string& path, Mode mode,
                                               JournalOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->mode = mode;
    impl->options = options;
    // An empty option means the key lies beside the journal: journal.sqlite goes with journal.key.
    const std::string keyFile = options.keyFile.empty() ? chain::KeyPathFor(path) : options.keyFile;
    if (mode == Mode::Read) {
        // Opening a first reader at once shows that the file exists and can be read, since neither
        // set of flags creates it. Once its schema is accepted, the same reader waits in the idle
        // list for the first read.
        auto r = impl->OpenReader();
        if (!r) return tl::unexpected(r.error());
        if (auto c = CheckSchema((*r)->conn.get()); !c) return tl::unexpected(At(path, c.error()));
        impl->idle.push_back(std::move(*r));
        // Without the key, what is keyed cannot be checked: the check says so.
        if (auto k = chain::SigningKey::Load(keyFile)) {
            impl->publicKey = chain::Hex(k->Public());
            impl->key = std::move(*k);
        } else {
            impl->keyProblem = platform::Said(k.error());
        }
        // The constructor is private, so std::make_unique could not call it.
        return std::unique_ptr<Journal>(new Journal(std::move(impl)));
    }

    auto fail = [&](Error e) -> Result<std::unique_ptr<Journal>> {
        return tl::unexpected(At(path, std::move(e)));
    };
    // Another program (totem-send, totem-journal) may hold the file for a
    // moment: wait for it rather than fail.
    auto conn = sqlite::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             options.busyTimeout);
    if (!conn) return fail(ErrorOf(conn.error()));
    sqlite3* db = conn->get();
    // SQLite opens a file it cannot write for reading, silently.
    if (sqlite3_db_readonly(db, "main") == 1) {
        return fail(Failure(Code::ReadOnly, "fichier en lecture seule"));
    }
    // An accepted set survives a power cut too, not only a crash of the
    // process.
    if (auto e = sqlite::WriteAhead(db); !e) return fail(ErrorOf(e.error()));
    // Every row is linked with the key: a row written without it would be
    // one anybody could have written.
    auto key = chain::SigningKey::LoadOrCreate(keyFile);
    // The key comes before the schema because PrepareSchema needs it; a key that can be neither
    // read nor made stops the opening.
    if (!key) return fail(key.error());
    if (auto e = PrepareSchema(db, *key); !e) return fail(e.error());
    impl->publicKey = chain::Hex(key->Public());
    impl->key = *key;
    // The connection and the key now belong to the writer, so whatever uses db or key, the copy
    // for impl included, has to come before this call.
    auto writer = Writer::Start(std::move(*conn), options, std::move(*key));
    if (!writer) return fail(writer.error());
    impl->writer = std::move(*writer);
    return std::unique_ptr<Journal>(new Journal(std::move(impl)));
}

Journal::Journal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Calls on other threads must have returned by now, since they work through impl_. Opened to read,
// there is no writer and the reset does nothing.
Journal::~Journal() {
    // The writer first: what it still writes may be read by nobody now.
    impl_->writer.reset();
    impl_->idle.clear();
}

const std::string& Journal::Path() const { return impl_->path; }

namespace {

// Its kept flag stays false: nothing was kept, even when the caller asked for Keep::UntilWritten.
Error ReadOnlyJournal() { return Failure(Code::ReadOnly, "journal ouvert en lecture seule"); }

}  // namespace

std::string DefaultJournalPath() { return platform::SystemStatePath(kJournalFile); }

Result<std::int64_t> Journal::AddSet(const PriceSet& set, const std::string& note) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewSet{set, note}, Keep::OrRefuse);
}

Result<void> Journal::UpdateSet(const PriceSet& set, const std::string& note, Keep keep) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    // With Keep::UntilWritten a failure may still mean the change will be written: the error's
    // kept flag says so and is passed on.
    auto r = impl_->writer->Write(SetChange{set, note}, keep);
    if (!r) return tl::unexpected(r.error());
    return {};
}

Result<std::int64_t> Journal::AddExchange(const ExchangeRecord& exchange,
                                          const std::optional<PriceSet>& set, Keep keep) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewExchange{exchange, set}, keep);
}

Result<std::int64_t> Journal::AddDeclarationCheck(const DeclarationCheckRecord& check, Keep keep) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewCheck{check}, keep);
}

Result<std::int64_t> Journal::AddMarketPoints(const std::vector<MarketPoint>& points) {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(NewMarket{points}, Keep::OrRefuse);
}

Result<std::int64_t> Journal::Prune() {
    if (!impl_->writer) return tl::unexpected(ReadOnlyJournal());
    return impl_->writer->Write(PruneStep{}, Keep::OrRefuse);
}

std::vector<PriceSet> Journal::OpenSets() {
    std::vector<PriceSet> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    // Declared after the lease, so destroyed before it, while the connection is still ours. The
    // other reads depend on the same order.
    Use s(r->openSets.get());
    while (s.Step() == SQLITE_ROW) out.push_back(*impl_->WithKept(ReadSet(s)));
    return out;
}

std::optional<PriceSet> Journal::Set(std::int64_t id) {
    // A change still waiting in the writer is newer than the row in the file, so it answers first,
    // and no connection is leased.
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
    // The origin is bound as its wire name, so that name must match the text stored in the row.
    s.Text(1, display).Text(2, wire::OriginName(origin)).Text(3, version);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return impl_->WithKept(ReadSet(s));
}

// Gives the set as the file has it, without the kept changes that OpenSets() and SetWithVersion()
// lay over their rows.
std::optional<AppliedSet> Journal::LastApplied(const std::string& display) {
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    Use s(r->lastApplied.get());
    s.Text(1, display);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    // The time of the acknowledgement is read by position: the column order of kLastApplied and
    // this 17 must change together.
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

std::vector<ExchangeRecord> Journal::Exchanges(const ExchangeQuery& query) {
    std::vector<ExchangeRecord> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    const std::string sql = q::ExchangesSql(query);
    // Each reader keeps its statements by SQL text, so a combination of filters is prepared once
    // per connection. The lookup itself inserts an empty entry for a new text.
    auto& stmt = r->exchanges[sql];
    if (!stmt) {
        stmt = std::make_unique<Statement>();
        if (!stmt->Prepare(r->conn.get(), sql)) {
            // Left in place, the entry would hold an unprepared statement that the next call would
            // take for a ready one.
            r->exchanges.erase(sql);
            return out;
        }
    }
    Use s(stmt->get());
    // The parameter numbers stay the same whichever filters are given, so the text made by
    // ExchangesSql must keep them: 1 display, 2 since, 3 set, 4 limit.
    s.Text(1, query.display).MaybeTime(2, query.since).MaybeInt(3, query.setId);
    s.Int(4, query.limit);
    while (s.Step() == SQLITE_ROW) out.push_back(ReadExchange(s));
    return out;
}

JournalHealth Journal::Health() const {
    if (!impl_->writer) return {false, platform::Said(ReadOnlyJournal()), std::nullopt, 0};
    return impl_->writer->Health();
}

// Without a writer the listener is dropped and 0 is returned: the health of a journal opened to
// read does not change.
int Journal::OnHealthChange(std::function<void(const JournalHealth&)> listener) {
    return impl_->writer ? impl_->writer->OnHealthChange(std::move(listener)) : 0;
}

void Journal::ForgetHealthListener(int id) {
    if (impl_->writer) impl_->writer->ForgetHealthListener(id);
}

}  // namespace totem::journal
