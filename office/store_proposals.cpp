// The proposals, their decisions and their publication.
#include "office/store.h"
#include "office/store_sql.h"

namespace totem::office {

using namespace store_sql;

// Keeps price proposals in SQLite from their creation as pending to their approval, rejection,
// withdrawal or publication, and reads them back. Each write is a callback given to Change that
// stops at its first failing step and ends with the audit entry. Decide and Publish both move the
// state through MoveProposal, which goes through only if the stored state is still the one the
// caller names. ReadProposal takes no lock of its own, so the readers that hold mutex_ and the
// Change callbacks share it. A publication also makes its stations known, which LoadFacts needs
// before it can show them anything.
Result<std::int64_t> Store::AddProposal(const NewProposal& p, Instant now) {
    std::int64_t id = 0;
    auto added = Change([&]() -> Result<void> {
        Use st{Statement(
            "INSERT INTO proposals (author, created_ms, display, sp98, sp95, super, go, gpl, "
            "go_froid, at_ms, force, targets, needs_approval, state, updated_ms) VALUES (?1, ?2, "
            "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'pending', ?2)")};
        if (st != nullptr) {
            Bind(st, 1, p.author);
            Bind(st, 2, now);
            Bind(st, 3, p.display);
            // The six prices take ?4 to ?9, which is why the start time goes to ?10. The version
            // is left out of the insert and so starts as the empty text of the schema.
            BindPrices(st, 4, TextsOf(p.set));
            Bind(st, 10, p.set.at);
            Bind(st, 11, std::int64_t{p.set.force});
            Bind(st, 12, p.targets);
            Bind(st, 13, std::int64_t{p.needsApproval});
        }
        if (auto r = Run(st); !r) return r;
        // Read before AppendAudit runs: an insert into a table with a rowid, as audit is, would
        // put another value here. The station rows below and the returned id depend on it.
        id = sqlite3_last_insert_rowid(db_);
        Use target{
            Statement("INSERT INTO proposal_stations (proposal_id, station) VALUES (?1, ?2)")};
        // The key is (proposal_id, station), so a station listed twice makes the second insert
        // fail and the whole call with it. An empty list is accepted and gives a proposal with no
        // station.
        for (const auto& s : p.stations) {
            if (target != nullptr) {
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset, so this comes before the two Binds on each turn.
                sqlite3_reset(target);
                Bind(target, 1, id);
                Bind(target, 2, s);
            }
            if (auto r = Run(target); !r) return r;
        }
        // With targets "nord" and stations st-1 and st-2, neither start time nor force, and no
        // approval needed, this ends as "cibles : nord (2 stations : st-1 st-2) ; sans
        // validation".
        std::string detail = "cibles : " + p.targets + " (" + JoinStations(p.stations) + ")";
        if (p.set.at) detail += " ; à partir du " + FormatUtc(*p.set.at);
        if (p.set.force) detail += " ; hors format forcé";
        detail += p.needsApproval ? " ; validation demandée" : " ; sans validation";
        return AppendAudit(
            {0, now, p.author, "proposal", id, "", p.display, "", TextsOf(p.set), detail});
    });
    if (!added) return tl::unexpected(added.error());
    return id;
}

// Reads the row, then its stations with a second statement. The column numbers below follow the
// order of kProposalColumns, from 0 for id to 16 for updated_ms, so a change to that list must be
// made here too.
Result<StoredProposal> Store::ReadProposal(std::int64_t id) {
    static const std::string sql =
        std::string("SELECT ") + kProposalColumns + " FROM proposals WHERE id = ?1";
    Use st{Statement(sql.c_str())};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, id);
    const int rc = sqlite3_step(st);
    // The id is the primary key, so there is one row or none: an end at the first step means an
    // unknown id, and anything else but a row is a database error.
    if (rc == SQLITE_DONE) return Fail(Code::NotFound, "pas de proposition " + std::to_string(id));
    if (rc != SQLITE_ROW) return tl::unexpected(Fault());
    StoredProposal p;
    p.id = sqlite3_column_int64(st, 0);
    p.author = Text(st, 1);
    p.createdAt = Time(st, 2);
    p.display = Text(st, 3);
    // It names only the products it gives.
    p.set.prices = wire::NameGiven(Prices(st, 4));
    p.set.at = MaybeTime(st, 10);
    p.set.force = sqlite3_column_int(st, 11) != 0;
    p.targets = Text(st, 12);
    p.needsApproval = sqlite3_column_int(st, 13) != 0;
    // A state name this code does not know fails the read rather than passing for a default, and
    // through Proposals it fails the whole list.
    const auto state = ParseProposalState(Text(st, 14));
    if (!state) return Fail(Code::Failed, path_ + " : état inconnu");
    p.state = *state;
    p.set.version = Text(st, 15);
    p.updatedAt = Time(st, 16);
    Use targets{
        Statement("SELECT station FROM proposal_stations WHERE proposal_id = ?1 ORDER BY station")};
    if (targets == nullptr) return tl::unexpected(Fault());
    Bind(targets, 1, id);
    int trc;
    while ((trc = sqlite3_step(targets)) == SQLITE_ROW) p.stations.push_back(Text(targets, 0));
    if (trc != SQLITE_DONE) return tl::unexpected(Fault());
    return p;
}

Result<StoredProposal> Store::Proposal(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return ReadProposal(id);
}

// Lists in ascending id, all states when none is given. Each proposal costs two more queries, its
// row and its stations: ten proposals take 21 queries, all under the one lock.
Result<std::vector<StoredProposal>> Store::Proposals(std::optional<ProposalState> state) {
    std::lock_guard lock(mutex_);
    Use st{state ? Statement("SELECT id FROM proposals WHERE state = ?1 ORDER BY id")
                  : Statement("SELECT id FROM proposals ORDER BY id")};
    if (st == nullptr) return tl::unexpected(Fault());
    if (state) Bind(st, 1, std::string(ProposalStateName(*state)));
    // The ids are read to the end before ReadProposal runs statements of its own, so no list query
    // is half read meanwhile.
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

Result<std::size_t> Store::CountProposals(ProposalState state) {
    std::lock_guard lock(mutex_);
    Use st{Statement("SELECT count(*) FROM proposals WHERE state = ?1")};
    if (st == nullptr) return tl::unexpected(Fault());
    Bind(st, 1, std::string(ProposalStateName(state)));
    // count(*) gives one row even when nothing matches, with 0 in it, so the lack of a row is an
    // error and not an empty result.
    if (sqlite3_step(st) != SQLITE_ROW) return tl::unexpected(Fault());
    return static_cast<std::size_t>(sqlite3_column_int64(st, 0));
}

// `from` is the state the caller believes the proposal is in. Whether that state allows the action
// is not judged here; MoveProposal only checks that it is still the stored one.
Result<void> Store::Decide(std::int64_t id, ProposalState from, Action action,
                           const std::string& user, const std::string& reason, Instant now) {
    ProposalState to = ProposalState::Pending;
    switch (action) {
        case Action::Approve: to = ProposalState::Approved; break;
        case Action::Reject: to = ProposalState::Rejected; break;
        case Action::Withdraw: to = ProposalState::Withdrawn; break;
        // Turned away before anything is written: a publication needs a version and a row in
        // publications, which this path does not make.
        case Action::Publish: return Fail(Code::Failed, "une publication passe par Publish");
    }
    return Change([&]() -> Result<void> {
        // Read first for two reasons: an unknown id then answers NotFound instead of the Conflict
        // MoveProposal would give, and the audit entry needs the display and prices.
        auto proposal = ReadProposal(id);
        if (!proposal) return tl::unexpected(proposal.error());
        if (auto r = MoveProposal(id, from, to, std::nullopt, now); !r) return r;
        Use d{Statement(
            "INSERT INTO decisions (proposal_id, user, at_ms, action, reason) VALUES (?1, ?2, ?3, "
            "?4, ?5)")};
        if (d != nullptr) {
            Bind(d, 1, id);
            Bind(d, 2, user);
            Bind(d, 3, now);
            Bind(d, 4, std::string(ActionName(action)));
            Bind(d, 5, reason);
        }
        if (auto r = Run(d); !r) return r;
        return AppendAudit({0, now, user, ActionName(action), id, "", proposal->display, "",
                            TextsOf(proposal->set), reason});
    });
}

// Checks and changes the state in one UPDATE. If two users approve pending proposal 7, the first
// changes one row; the second finds no row still pending, changes none and gets Conflict.
Result<void> Store::MoveProposal(std::int64_t id, ProposalState from, ProposalState to,
                                 const std::optional<std::string>& version, Instant now) {
    Use st{Statement(
        "UPDATE proposals SET state = ?3, updated_ms = ?4, version = coalesce(?5, version) "
        "WHERE id = ?1 AND state = ?2")};
    if (st != nullptr) {
        Bind(st, 1, id);
        Bind(st, 2, std::string(ProposalStateName(from)));
        Bind(st, 3, std::string(ProposalStateName(to)));
        Bind(st, 4, now);
        // Left unbound, ?5 is NULL and coalesce keeps the version already stored, which is what
        // Decide relies on.
        if (version) Bind(st, 5, *version);
    }
    if (auto r = Run(st); !r) return r;
    // sqlite3_changes speaks of the latest finished write, so no other write may come between Run
    // and this test. An id that does not exist also ends here, with 0 rows changed.
    if (sqlite3_changes(db_) != 1)
        return Fail(Code::Conflict,
                    "la proposition " + std::to_string(id) + " a changé entre-temps ; relisez-la");
    return {};
}

Result<std::string> Store::Publish(std::int64_t id, ProposalState from, const std::string& user,
                                   Instant now,
                                   const std::function<std::string(std::uint64_t)>& versionOf) {
    std::string version;
    auto done = Change([&]() -> Result<void> {
        auto p = ReadProposal(id);
        if (!p) return tl::unexpected(p.error());
        // Head office's sequence is its count of publications: one writer at
        // a time here, so no two get the same.
        Use seq{Statement("SELECT coalesce(max(id), 0) + 1 FROM publications")};
        if (seq == nullptr || sqlite3_step(seq) != SQLITE_ROW) return tl::unexpected(Fault());
        // With no publication yet the number is 1; after a highest id of 41 it is 42. The insert
        // below names no id, so SQLite gives the new row that same number.
        version = versionOf(static_cast<std::uint64_t>(sqlite3_column_int64(seq, 0)));
        if (auto r = MoveProposal(id, from, ProposalState::Published, version, now); !r) return r;
        Use pub{
            Statement("INSERT INTO publications (proposal_id, user, at_ms, version) VALUES (?1, "
                      "?2, ?3, ?4)")};
        if (pub != nullptr) {
            Bind(pub, 1, id);
            Bind(pub, 2, user);
            Bind(pub, 3, now);
            Bind(pub, 4, version);
        }
        if (auto r = Run(pub); !r) return r;
        for (const auto& station : p->stations) {
            // LoadFacts skips a published set whose station has no row in stations, so one that
            // has never reported is added here.
            if (auto r = KnowStation(station); !r) return r;
        }
        // One entry covers the whole publication, with the stations in its detail. The version
        // comes from the local variable, since `p` was read before the move and still holds the
        // former one.
        return AppendAudit({0, now, user, "publication", id, "", p->display, version,
                            TextsOf(p->set), JoinStations(p->stations)});
    });
    if (!done) return tl::unexpected(done.error());
    return version;
}

// Adds one audit entry per station and set, with no user and no proposal. Nothing goes into
// publications, so neither the next sequence number nor what LoadFacts finds as wanted changes.
Result<void> Store::RecordRepublished(const std::vector<std::pair<std::string, WantedSet>>& sets,
                                      Instant now) {
    return Change([&]() -> Result<void> {
        for (const auto& [station, w] : sets) {
            if (auto r = AppendAudit({0,
                                      now,
                                      "",
                                      "republication",
                                      {},
                                      station,
                                      w.display,
                                      w.set.version,
                                      w.Prices(),
                                      "absente du courtier"});
                !r)
                return r;
        }
        return {};
    });
}

Result<std::vector<std::string>> Store::PublishedVersions() {
    std::lock_guard lock(mutex_);
    Use st{Statement("SELECT version FROM publications ORDER BY id")};
    if (st == nullptr) return tl::unexpected(Fault());
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(Text(st, 0));
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    return out;
}

}  // namespace totem::office
