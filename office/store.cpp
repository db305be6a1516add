#include "office/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "office/store_migrations.h"

namespace totem::office {
namespace {

const char* PresenceName(Presence p) {
    switch (p) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: break;
    }
    return "unknown";
}

Presence PresenceNamed(const std::string& s) {
    if (s == "online") return Presence::Online;
    if (s == "offline") return Presence::Offline;
    return Presence::Unknown;
}

constexpr std::pair<SetProgress, const char*> kProgress[] = {
    {SetProgress::Unknown, "unknown"},     {SetProgress::Pending, "pending"},
    {SetProgress::Sending, "sending"},     {SetProgress::Applied, "applied"},
    {SetProgress::Failed, "failed"},       {SetProgress::Superseded, "superseded"},
    {SetProgress::Cancelled, "cancelled"}, {SetProgress::Rejected, "rejected"},
};

const char* ProgressName(SetProgress p) {
    for (const auto& [progress, name] : kProgress) {
        if (progress == p) return name;
    }
    return "unknown";
}

SetProgress ProgressNamed(const std::string& s) {
    for (const auto& [progress, name] : kProgress) {
        if (s == name) return progress;
    }
    return SetProgress::Unknown;
}

const char* ActionName(Action a) {
    switch (a) {
        case Action::Approve: return "approval";
        case Action::Reject: return "rejection";
        case Action::Publish: return "publication";
        case Action::Withdraw: return "withdrawal";
    }
    return "?";
}

void Bind(sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
void Bind(sqlite3_stmt* st, int i, std::int64_t v) { sqlite3_bind_int64(st, i, v); }
void Bind(sqlite3_stmt* st, int i, Instant t) { sqlite3_bind_int64(st, i, ToUtcMs(t)); }
void Bind(sqlite3_stmt* st, int i, const std::optional<Instant>& t) {
    if (t)
        Bind(st, i, *t);
    else
        sqlite3_bind_null(st, i);
}
void BindPrices(sqlite3_stmt* st, int first, const PriceTexts& p) {
    for (std::size_t k = 0; k < p.size(); ++k) Bind(st, first + static_cast<int>(k), p[k]);
}
// NULL for a product the set does not carry.
void BindAuditPrices(sqlite3_stmt* st, int first, const std::optional<PriceTexts>& p) {
    for (std::size_t k = 0; k < kProducts.size(); ++k) {
        const int i = first + static_cast<int>(k);
        if (p && !(*p)[k].empty())
            Bind(st, i, (*p)[k]);
        else
            sqlite3_bind_null(st, i);
    }
}

std::string Text(sqlite3_stmt* st, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return t != nullptr ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
                        : std::string();
}
Instant Ms(sqlite3_stmt* st, int col) { return FromUtcMs(sqlite3_column_int64(st, col)); }
std::optional<Instant> OptMs(sqlite3_stmt* st, int col) {
    if (sqlite3_column_type(st, col) == SQLITE_NULL) return std::nullopt;
    return Ms(st, col);
}
PriceTexts Prices(sqlite3_stmt* st, int first) {
    PriceTexts p;
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = Text(st, first + static_cast<int>(k));
    return p;
}

// "3 stations : st-1 st-2 st-9".
std::string JoinStations(const std::vector<std::string>& stations) {
    std::string out =
        std::to_string(stations.size()) + (stations.size() == 1 ? " station :" : " stations :");
    for (const auto& s : stations) out += " " + s;
    return out;
}

// A prepared statement for one use: reset when it goes, so that no read
// stays open (it would hold an old snapshot of the file for later reads).
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* st) : st_(st) {}
    ~Stmt() {
        if (st_ != nullptr) sqlite3_reset(st_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    operator sqlite3_stmt*() const { return st_; }

private:
    sqlite3_stmt* st_;
};

constexpr const char* kProposalColumns =
    "id, author, created_ms, display, sp98, sp95, super, go, gpl, go_froid, at_ms, force, "
    "targets, needs_approval, state, version, updated_ms";

}  // namespace

// BEGIN IMMEDIATE: the write lock from the start, so a change never fails
// halfway for want of it. Rolled back unless committed.
class Store::Tx {
public:
    explicit Tx(Store& s) : s_(s) { ok_ = Run("BEGIN IMMEDIATE"); }
    ~Tx() {
        if (ok_ && !committed_) Run("ROLLBACK");
    }
    bool Ok() const { return ok_; }
    bool Commit() {
        committed_ = Run("COMMIT");
        return committed_;
    }

private:
    bool Run(const char* sql) {
        Stmt st{s_.Statement(sql)};
        return st != nullptr && sqlite3_step(st) == SQLITE_DONE;
    }
    Store& s_;
    bool ok_ = false;
    bool committed_ = false;
};

tl::expected<std::unique_ptr<Store>, std::string> Store::Open(const std::string& path, Mode mode) {
    sqlite3* db = nullptr;
    const int flags =
        mode == Mode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = path + " : " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return tl::unexpected(why);
    }
    std::unique_ptr<Store> s(new Store(db, path));
    sqlite3_busy_timeout(db, 5000);
    auto exec = [&](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    if (mode == Mode::Read) {
        // Read as it is: an older file is not migrated by a reader.
        Stmt st{s->Statement("PRAGMA application_id")};
        if (st == nullptr || sqlite3_step(st) != SQLITE_ROW ||
            sqlite3_column_int(st, 0) != kStoreApplicationId)
            return tl::unexpected(path + " : n'est pas un registre de totem-office");
        sqlite3_reset(st);
        return s;
    }
    // FULL: an approval or a publication is on the disk before anyone is
    // told it happened.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") ||
        !exec("PRAGMA foreign_keys=ON"))
        return tl::unexpected(path + " : " + sqlite3_errmsg(db));
    if (auto m = Migrate(db, StoreMigrations()); !m)
        return tl::unexpected(path + " : " + m.error());
    return s;
}

Store::Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Store::~Store() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
}

sqlite3_stmt* Store::Statement(const char* sql) {
    for (auto& [text, st] : statements_) {
        if (text == sql) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            return st;
        }
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) !=
        SQLITE_OK)
        return nullptr;
    statements_.emplace_back(sql, prepared);
    return prepared;
}

StoreError Store::Fault() const {
    return {StoreError::Failed, path_ + " : " + sqlite3_errmsg(db_)};
}

StoreResult<void> Store::AppendAudit(const AuditEntry& e) {
    Stmt st{Statement(
        "INSERT INTO audit (at_ms, user, action, proposal_id, station, display, version, sp98, "
        "sp95, super, go, gpl, go_froid, detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "?11, ?12, ?13, ?14)")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, e.at);
    Bind(st, 2, e.user);
    Bind(st, 3, e.action);
    if (e.proposal) Bind(st, 4, *e.proposal);
    Bind(st, 5, e.station);
    Bind(st, 6, e.display);
    Bind(st, 7, e.version);
    BindAuditPrices(st, 8, e.prices);
    Bind(st, 14, e.detail);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::SetGroup(const std::string& station, const std::string& group,
                                  const std::string& user, Instant now) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt st{tx.Ok() ? Statement("INSERT INTO stations (name, grp) VALUES (?1, ?2) "
                                "ON CONFLICT (name) DO UPDATE SET grp = excluded.grp")
                    : nullptr};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, station);
    Bind(st, 2, group);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (auto r = AppendAudit({0, now, user, "group", {}, station, "", "", {}, group}); !r) return r;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::RecordStatus(const std::string& station, Presence presence, Instant at) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt st{tx.Ok() ? Statement(
                          "INSERT INTO stations (name, presence, presence_ms) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (name) DO UPDATE SET presence = excluded.presence, "
                          "presence_ms = excluded.presence_ms")
                    : nullptr};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, station);
    Bind(st, 2, std::string(PresenceName(presence)));
    Bind(st, 3, at);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (auto r =
            AppendAudit({0, at, "", "status", {}, station, "", "", {}, PresenceName(presence)});
        !r)
        return r;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::RecordReport(const std::string& station, const DisplayReport& r) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt known{tx.Ok() ? Statement("INSERT INTO stations (name) VALUES (?1) "
                                   "ON CONFLICT (name) DO NOTHING")
                       : nullptr};
    if (known == nullptr) return tl::unexpected(Fault());
    Bind(known, 1, station);
    if (sqlite3_step(known) != SQLITE_DONE) return tl::unexpected(Fault());
    Stmt st{Statement(
        "INSERT OR REPLACE INTO display_reports (station, display, version, progress, shown, sp98, "
        "sp95, super, go, gpl, go_froid, shown_ms, retry_ms, message, received_ms) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, station);
    Bind(st, 2, r.display);
    Bind(st, 3, r.version);
    Bind(st, 4, std::string(ProgressName(r.progress)));
    Bind(st, 5, std::int64_t{r.shown.has_value()});
    BindPrices(st, 6, r.shown.value_or(PriceTexts{}));
    Bind(st, 12, r.shownSince);
    Bind(st, 13, r.retryAt);
    Bind(st, 14, r.message);
    Bind(st, 15, r.receivedAt);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    std::string detail = ProgressName(r.progress);
    if (!r.message.empty()) detail += " : " + r.message;
    if (auto a = AppendAudit(
            {0, r.receivedAt, "", "report", {}, station, r.display, r.version, r.shown, detail});
        !a)
        return a;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::ClearReport(const std::string& station, const std::string& display,
                                     Instant at) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt st{tx.Ok() ? Statement("DELETE FROM display_reports WHERE station = ?1 AND display = ?2")
                    : nullptr};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, station);
    Bind(st, 2, display);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (auto a = AppendAudit({0, at, "", "report", {}, station, display, "", {}, "cleared"}); !a)
        return a;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::RecordWanted(const std::string& station, const WantedSet& w) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt known{tx.Ok() ? Statement("INSERT INTO stations (name) VALUES (?1) "
                                   "ON CONFLICT (name) DO NOTHING")
                       : nullptr};
    if (known == nullptr) return tl::unexpected(Fault());
    Bind(known, 1, station);
    if (sqlite3_step(known) != SQLITE_DONE) return tl::unexpected(Fault());
    Stmt st{Statement(
        "INSERT OR REPLACE INTO wanted (station, display, version, sp98, sp95, super, go, gpl, "
        "go_froid, at_ms, published_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, station);
    Bind(st, 2, w.display);
    Bind(st, 3, w.version);
    BindPrices(st, 4, w.prices);
    Bind(st, 10, w.at);
    Bind(st, 11, w.publishedAt);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (auto a = AppendAudit(
            {0, w.publishedAt, "", "wanted", {}, station, w.display, w.version, w.prices, ""});
        !a)
        return a;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::ClearWanted(const std::string& station, const std::string& display,
                                     Instant at) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt st{tx.Ok() ? Statement("DELETE FROM wanted WHERE station = ?1 AND display = ?2")
                    : nullptr};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, station);
    Bind(st, 2, display);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (auto a = AppendAudit({0, at, "", "wanted", {}, station, display, "", {}, "cleared"}); !a)
        return a;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<std::vector<StationFacts>> Store::LoadFacts() {
    std::lock_guard lock(mutex_);
    std::vector<StationFacts> out;
    Stmt st{Statement("SELECT name, grp, presence, presence_ms FROM stations ORDER BY name")};
    if (st == nullptr) return tl::unexpected(Fault());
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        StationFacts s;
        s.station = Text(st, 0);
        s.group = Text(st, 1);
        s.presence = PresenceNamed(Text(st, 2));
        s.presenceSince = OptMs(st, 3);
        out.push_back(std::move(s));
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    // Both tables are ordered by station, as `out` is.
    auto find = [&](const std::string& name) -> StationFacts* {
        auto it = std::lower_bound(
            out.begin(), out.end(), name,
            [](const StationFacts& s, const std::string& n) { return s.station < n; });
        return it != out.end() && it->station == name ? &*it : nullptr;
    };
    Stmt reports{Statement(
        "SELECT station, display, version, progress, shown, sp98, sp95, super, go, gpl, go_froid, "
        "shown_ms, retry_ms, message, received_ms FROM display_reports ORDER BY station, display")};
    if (reports == nullptr) return tl::unexpected(Fault());
    while ((rc = sqlite3_step(reports)) == SQLITE_ROW) {
        StationFacts* s = find(Text(reports, 0));
        if (s == nullptr) continue;
        DisplayReport r;
        r.display = Text(reports, 1);
        r.version = Text(reports, 2);
        r.progress = ProgressNamed(Text(reports, 3));
        if (sqlite3_column_int(reports, 4) != 0) r.shown = Prices(reports, 5);
        r.shownSince = OptMs(reports, 11);
        r.retryAt = OptMs(reports, 12);
        r.message = Text(reports, 13);
        r.receivedAt = Ms(reports, 14);
        s->reports.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    Stmt wanted{
        Statement("SELECT station, display, version, sp98, sp95, super, go, gpl, go_froid, at_ms, "
                  "published_ms FROM wanted ORDER BY station, display")};
    if (wanted == nullptr) return tl::unexpected(Fault());
    while ((rc = sqlite3_step(wanted)) == SQLITE_ROW) {
        StationFacts* s = find(Text(wanted, 0));
        if (s == nullptr) continue;
        s->wanted.push_back({Text(wanted, 1), Text(wanted, 2), Prices(wanted, 3), OptMs(wanted, 9),
                             Ms(wanted, 10)});
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    return out;
}

StoreResult<std::int64_t> Store::AddProposal(const NewProposal& p, Instant now) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    Stmt st{tx.Ok()
                ? Statement(
                      "INSERT INTO proposals (author, created_ms, display, sp98, sp95, super, go, "
                      "gpl, go_froid, at_ms, force, targets, needs_approval, state, updated_ms) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'pending', "
                      "?2)")
                : nullptr};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, p.author);
    Bind(st, 2, now);
    Bind(st, 3, p.display);
    BindPrices(st, 4, p.prices);
    Bind(st, 10, p.at);
    Bind(st, 11, std::int64_t{p.force});
    Bind(st, 12, p.targets);
    Bind(st, 13, std::int64_t{p.needsApproval});
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    Stmt target{Statement("INSERT INTO proposal_stations (proposal_id, station) VALUES (?1, ?2)")};
    if (target == nullptr) return tl::unexpected(Fault());
    for (const auto& s : p.stations) {
        sqlite3_reset(target);
        Bind(target, 1, id);
        Bind(target, 2, s);
        if (sqlite3_step(target) != SQLITE_DONE) return tl::unexpected(Fault());
    }
    std::string detail = "cibles : " + p.targets + " (" + JoinStations(p.stations) + ")";
    if (p.at) detail += " ; à partir du " + FormatUtc(*p.at);
    if (p.force) detail += " ; hors format forcé";
    detail += p.needsApproval ? " ; validation demandée" : " ; sans validation";
    if (auto a =
            AppendAudit({0, now, p.author, "proposal", id, "", p.display, "", p.prices, detail});
        !a)
        return tl::unexpected(a.error());
    if (!tx.Commit()) return tl::unexpected(Fault());
    return id;
}

StoreResult<StoredProposal> Store::ReadProposal(std::int64_t id) {
    static const std::string sql =
        std::string("SELECT ") + kProposalColumns + " FROM proposals WHERE id = ?1";
    Stmt st{Statement(sql.c_str())};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, id);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        return tl::unexpected(
            StoreError{StoreError::NotFound, "pas de proposition " + std::to_string(id)});
    if (rc != SQLITE_ROW) return tl::unexpected(Fault());
    StoredProposal p;
    p.id = sqlite3_column_int64(st, 0);
    p.author = Text(st, 1);
    p.createdAt = Ms(st, 2);
    p.display = Text(st, 3);
    p.prices = Prices(st, 4);
    p.at = OptMs(st, 10);
    p.force = sqlite3_column_int(st, 11) != 0;
    p.targets = Text(st, 12);
    p.needsApproval = sqlite3_column_int(st, 13) != 0;
    const auto state = ParseProposalState(Text(st, 14));
    if (!state) return tl::unexpected(StoreError{StoreError::Failed, path_ + " : état inconnu"});
    p.state = *state;
    p.version = Text(st, 15);
    p.updatedAt = Ms(st, 16);
    Stmt targets{
        Statement("SELECT station FROM proposal_stations WHERE proposal_id = ?1 ORDER BY station")};
    if (targets == nullptr) return tl::unexpected(Fault());
    Bind(targets, 1, id);
    int trc;
    while ((trc = sqlite3_step(targets)) == SQLITE_ROW) p.stations.push_back(Text(targets, 0));
    if (trc != SQLITE_DONE) return tl::unexpected(Fault());
    return p;
}

StoreResult<StoredProposal> Store::Proposal(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return ReadProposal(id);
}

StoreResult<std::vector<StoredProposal>> Store::Proposals(std::optional<ProposalState> state) {
    std::lock_guard lock(mutex_);
    Stmt st{state ? Statement("SELECT id FROM proposals WHERE state = ?1 ORDER BY id")
                  : Statement("SELECT id FROM proposals ORDER BY id")};
    if (st == nullptr) return tl::unexpected(Fault());
    if (state) Bind(st, 1, std::string(ProposalStateName(*state)));
    std::vector<std::int64_t> ids;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    std::vector<StoredProposal> out;
    for (const auto id : ids) {
        auto p = ReadProposal(id);
        if (!p) return tl::unexpected(p.error());
        out.push_back(std::move(*p));
    }
    return out;
}

StoreResult<void> Store::Decide(std::int64_t id, ProposalState from, Action action,
                                const std::string& user, const std::string& reason, Instant now) {
    ProposalState to = ProposalState::Pending;
    switch (action) {
        case Action::Approve: to = ProposalState::Approved; break;
        case Action::Reject: to = ProposalState::Rejected; break;
        case Action::Withdraw: to = ProposalState::Withdrawn; break;
        case Action::Publish:
            return tl::unexpected(
                StoreError{StoreError::Failed, "une publication passe par Publish"});
    }
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    if (!tx.Ok()) return tl::unexpected(Fault());
    auto proposal = ReadProposal(id);
    if (!proposal) return tl::unexpected(proposal.error());
    Stmt st{
        Statement("UPDATE proposals SET state = ?3, updated_ms = ?4 WHERE id = ?1 AND state = ?2")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, id);
    Bind(st, 2, std::string(ProposalStateName(from)));
    Bind(st, 3, std::string(ProposalStateName(to)));
    Bind(st, 4, now);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (sqlite3_changes(db_) != 1)
        return tl::unexpected(StoreError{
            StoreError::Conflict,
            "la proposition " + std::to_string(id) + " a changé entre-temps ; relisez-la"});
    Stmt d{Statement(
        "INSERT INTO decisions (proposal_id, user, at_ms, action, reason) VALUES (?1, ?2, ?3, ?4, "
        "?5)")};
    if (d == nullptr) return tl::unexpected(Fault());
    Bind(d, 1, id);
    Bind(d, 2, user);
    Bind(d, 3, now);
    Bind(d, 4, std::string(ActionName(action)));
    Bind(d, 5, reason);
    if (sqlite3_step(d) != SQLITE_DONE) return tl::unexpected(Fault());
    if (auto a = AppendAudit({0, now, user, ActionName(action), id, "", proposal->display, "",
                              proposal->prices, reason});
        !a)
        return a;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<void> Store::Publish(std::int64_t id, ProposalState from, const std::string& user,
                                 const std::string& version, Instant now) {
    std::lock_guard lock(mutex_);
    Tx tx(*this);
    if (!tx.Ok()) return tl::unexpected(Fault());
    auto p = ReadProposal(id);
    if (!p) return tl::unexpected(p.error());
    Stmt st{
        Statement("UPDATE proposals SET state = 'published', version = ?3, updated_ms = ?4 "
                  "WHERE id = ?1 AND state = ?2")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, id);
    Bind(st, 2, std::string(ProposalStateName(from)));
    Bind(st, 3, version);
    Bind(st, 4, now);
    if (sqlite3_step(st) != SQLITE_DONE) return tl::unexpected(Fault());
    if (sqlite3_changes(db_) != 1)
        return tl::unexpected(StoreError{
            StoreError::Conflict,
            "la proposition " + std::to_string(id) + " a changé entre-temps ; relisez-la"});
    Stmt pub{Statement(
        "INSERT INTO publications (proposal_id, user, at_ms, version) VALUES (?1, ?2, ?3, ?4)")};
    if (pub == nullptr) return tl::unexpected(Fault());
    Bind(pub, 1, id);
    Bind(pub, 2, user);
    Bind(pub, 3, now);
    Bind(pub, 4, version);
    if (sqlite3_step(pub) != SQLITE_DONE) return tl::unexpected(Fault());
    Stmt w{Statement(
        "INSERT OR REPLACE INTO wanted (station, display, version, sp98, sp95, super, go, gpl, "
        "go_froid, at_ms, published_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")};
    Stmt known{Statement("INSERT INTO stations (name) VALUES (?1) ON CONFLICT (name) DO NOTHING")};
    if (w == nullptr || known == nullptr) return tl::unexpected(Fault());
    for (const auto& station : p->stations) {
        sqlite3_reset(known);
        Bind(known, 1, station);
        if (sqlite3_step(known) != SQLITE_DONE) return tl::unexpected(Fault());
        sqlite3_reset(w);
        Bind(w, 1, station);
        Bind(w, 2, p->display);
        Bind(w, 3, version);
        BindPrices(w, 4, p->prices);
        Bind(w, 10, p->at);
        Bind(w, 11, now);
        if (sqlite3_step(w) != SQLITE_DONE) return tl::unexpected(Fault());
    }
    if (auto a = AppendAudit(
            {0, now, user, "publication", id, "", p->display, version, p->prices,
             std::to_string(p->stations.size()) + " stations : " + JoinStations(p->stations)});
        !a)
        return a;
    if (!tx.Commit()) return tl::unexpected(Fault());
    return {};
}

StoreResult<std::vector<AuditEntry>> Store::Audit(std::optional<Instant> since, std::size_t limit) {
    std::vector<AuditEntry> out;
    auto r = Entries(since, limit, [&](const AuditEntry& e) { out.push_back(e); });
    if (!r) return tl::unexpected(r.error());
    return out;
}

StoreResult<void> Store::ForEachAudit(std::optional<Instant> since,
                                      const std::function<void(const AuditEntry&)>& take) {
    return Entries(since, std::nullopt, take);
}

StoreResult<void> Store::Entries(std::optional<Instant> since, std::optional<std::size_t> limit,
                                 const std::function<void(const AuditEntry&)>& take) {
    std::lock_guard lock(mutex_);
    // LIMIT -1: no limit.
    Stmt st{Statement(
        "SELECT id, at_ms, user, action, proposal_id, station, display, version, sp98, sp95, "
        "super, go, gpl, go_froid, detail FROM audit WHERE at_ms >= ?1 ORDER BY id "
        "LIMIT ?2")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, since ? ToUtcMs(*since) : std::numeric_limits<std::int64_t>::min());
    Bind(st, 2, limit ? static_cast<std::int64_t>(*limit) : std::int64_t{-1});
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        AuditEntry e;
        e.id = sqlite3_column_int64(st, 0);
        e.at = Ms(st, 1);
        e.user = Text(st, 2);
        e.action = Text(st, 3);
        if (sqlite3_column_type(st, 4) != SQLITE_NULL) e.proposal = sqlite3_column_int64(st, 4);
        e.station = Text(st, 5);
        e.display = Text(st, 6);
        e.version = Text(st, 7);
        bool any = false;
        PriceTexts p;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const int col = 8 + static_cast<int>(k);
            if (sqlite3_column_type(st, col) == SQLITE_NULL) continue;
            p[k] = Text(st, col);
            any = true;
        }
        if (any) e.prices = p;
        e.detail = Text(st, 14);
        take(e);
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    return {};
}

}  // namespace totem::office
