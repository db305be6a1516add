#pragma once
// office.sqlite: the stations (their group, what each said last), the
// proposals and what became of them, and the audit trail. WAL, prepared
// statements, one transaction per change, each change with its audit row.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "office/alerts.h"
#include "office/approval.h"
#include "office/error.h"
#include "office/intake.h"
#include "office/report_adapter.h"
#include "office/station_facts.h"

struct sqlite3;
struct sqlite3_stmt;
namespace totem::sqlite {
class Statement;
}

namespace totem::office {

struct AuditCheck;  // audit_chain.h

struct NewProposal {
    std::string author;
    std::string display;
    // The set as it will be published: the products it names, from when,
    // forced or not; its version once published.
    wire::DesiredSet set;
    std::string targets;                // as asked: "groupe:nord st-0001"
    std::vector<std::string> stations;  // what they meant when proposed
    bool needsApproval = true;
};

struct StoredProposal : NewProposal {
    std::int64_t id = 0;
    Instant createdAt{};
    ProposalState state = ProposalState::Pending;
    Instant updatedAt{};
};

struct AuditEntry {
    std::int64_t id = 0;
    Instant at{};
    std::string user;    // empty for what a station said
    std::string action;  // proposal, approval, rejection, withdrawal, publication, republication,
                         // report, status, wanted (cleared on the broker), foreign, group
    std::optional<std::int64_t> proposal;
    std::string station;
    std::string display;
    std::string version;
    std::optional<PriceTexts> prices;
    std::string detail;
};

class Store {
public:
    enum class Mode { ReadWrite, Read };
    static Result<std::unique_ptr<Store>> Open(const std::string& path,
                                               Mode mode = Mode::ReadWrite);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Failed when the file could not be read or written (Refused when it
    // is not a store of this release), NotFound for no such proposal,
    // Conflict for a proposal that changed since it was read.

    // Head office's own word on a station.
    Result<void> SetGroup(const std::string& station, const std::string& group,
                          const std::string& user, Instant now);

    // Head office takes a station's journal as it is now (a journal
    // replaced on purpose, a new key): kept with its audit row, the mark
    // raised before it is no longer loaded.
    Result<void> AcceptJournal(const std::string& station, const wire::JournalReported& head,
                               const std::string& user, Instant now);

    // What the stations say, with its audit row. The caller passes only what
    // changed (FactsBook::Take says so): the broker repeats itself.
    Result<void> RecordStatus(const std::string& station, std::optional<Presence> presence,
                              Instant at);
    Result<void> RecordReport(const std::string& station, const DisplayReport& report);
    Result<void> ClearReport(const std::string& station, const std::string& display, Instant at);
    // A desired set seen on the broker that head office did not publish;
    // its audit row only: what head office wants comes from its publications.
    Result<void> RecordForeign(const std::string& station, const WantedSet& seen);
    Result<void> ClearWanted(const std::string& station, const std::string& display, Instant at);
    // Many of the above in one transaction: a burst of reports after a push
    // to thousands of stations costs one write to the disk, not one each.
    Result<void> Record(const std::vector<FleetFact>& facts);
    // Every station as the store last knew it, to start from.
    Result<std::vector<StationFacts>> LoadFacts();

    Result<std::int64_t> AddProposal(const NewProposal& proposal, Instant now);
    Result<StoredProposal> Proposal(std::int64_t id);
    Result<std::vector<StoredProposal>> Proposals(std::optional<ProposalState> state);
    Result<std::size_t> CountProposals(ProposalState state);
    // Moves a proposal from `from` (what the decision was made on) to what
    // the action gives, with the decision and its audit row. Conflict when
    // it is no longer in `from`.
    Result<void> Decide(std::int64_t id, ProposalState from, Action action, const std::string& user,
                        const std::string& reason, Instant now);
    // The same for a publication, under the version `versionOf` gives for
    // head office's next sequence number; that version. What head office
    // wants on each station is its latest publication there (LoadFacts).
    Result<std::string> Publish(std::int64_t id, ProposalState from, const std::string& user,
                                Instant now,
                                const std::function<std::string(std::uint64_t)>& versionOf);
    // Head office's sets sent again because the broker did not hold them.
    Result<void> RecordRepublished(const std::vector<std::pair<std::string, WantedSet>>& sets,
                                   Instant now);
    // Every version head office ever published, oldest first.
    Result<std::vector<std::string>> PublishedVersions();

    // The alerts active when last checked, and how they changed since.
    Result<std::vector<Alert>> ActiveAlerts();
    Result<void> SaveAlerts(const AlertChanges& changes);

    // The latest first, before the entry `before` when given, of one station
    // when `station` is not empty; at most `limit`.
    Result<std::vector<AuditEntry>> RecentAudit(std::optional<std::int64_t> before,
                                                const std::string& station, std::size_t limit);

    // In the order they were written, from `since` when given; at most
    // `limit` entries.
    Result<std::vector<AuditEntry>> Audit(std::optional<Instant> since, std::size_t limit);
    // Every entry from `since`, one at a time, however many there are.
    Result<void> ForEachAudit(std::optional<Instant> since,
                              const std::function<void(const AuditEntry&)>& take);
    // The trail's chain walked from its first row.
    Result<AuditCheck> VerifyAudit();

    // What a station's messages may add to the trail in an hour.
    void LimitStationAudit(int rowsPerHour) { stationAudit_ = AuditBudget(rowsPerHour); }

private:
    class Tx;
    explicit Store(sqlite3* db, std::string path);
    sqlite3_stmt* Statement(const char* sql);
    Error Fault() const;
    Result<void> AppendAudit(const AuditEntry& e);
    Result<void> StationRows(const std::string& station, Instant at,
                             const std::function<Result<void>()>& write);
    Result<void> AppendStationAudit(const AuditEntry& e);
    Result<void> NoteHead(const FleetFact& f);
    Result<void> WriteHead(const std::string& station, const wire::JournalReported& head,
                           const char* verdict, Instant at);
    // Under the lock, in one transaction: committed when `body` succeeds.
    Result<void> Change(const std::function<Result<void>()>& body);
    Result<void> Run(sqlite3_stmt* st);
    Result<void> KnowStation(const std::string& station);
    // From `from` to `to`, or Conflict when it is no longer in `from`.
    Result<void> MoveProposal(std::int64_t id, ProposalState from, ProposalState to,
                              const std::optional<std::string>& version, Instant now);
    // The writes of the Record* calls, inside a transaction already open.
    Result<void> NoteStatus(const std::string& station, std::optional<Presence> presence,
                            Instant at);
    Result<void> NoteReport(const std::string& station, const DisplayReport& report);
    Result<void> NoteForeign(const std::string& station, const WantedSet& seen);
    Result<void> NoteCleared(const char* sql, const char* action, const std::string& station,
                             const std::string& display, Instant at);
    Result<StoredProposal> ReadProposal(std::int64_t id);
    Result<void> Entries(std::optional<Instant> since, std::optional<std::size_t> limit,
                         const std::function<void(const AuditEntry&)>& take);
    Result<void> ReadEntries(sqlite3_stmt* st, const std::function<void(const AuditEntry&)>& take);

    sqlite3* db_;
    std::string path_;
    std::mutex mutex_;  // one change or read at a time
    // Finalized before the connection is closed.
    std::vector<std::pair<const char*, std::unique_ptr<sqlite::Statement>>> statements_;
    AuditBudget stationAudit_{IntakeLimits{}.auditRowsPerHour};
};

}  // namespace totem::office
