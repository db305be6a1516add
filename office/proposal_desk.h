#pragma once
// Where proposals are made and decided, whoever asks (the page, totem-fleet
// through it): the targets and the prices read at the border, the impact
// against what the signs show, the approval rule, the roles, then the store;
// and once a proposal may go, its publication. The HTTP handlers only
// translate.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "office/approval.h"
#include "office/fleet_state.h"
#include "office/store.h"

namespace totem::office {

struct ProposalRequest {
    std::string display = "totem";
    wire::DesiredSet set;  // without its version, given when it is published
    std::string targets;   // "toutes", "groupe:nord st-0001"...
};

// A refusal of the desk as HTTP says it, whoever asked.
struct DeskAnswer {
    int status;        // 403, 404, 409, 422, 500
    const char* code;  // the body's "code"
};
DeskAnswer AnswerOf(Code code);

struct Preview {
    std::vector<std::string> stations;
    Impact impact;
    bool needsApproval = true;
};

struct Decided {
    StoredProposal proposal;
    Preview preview;  // against what the signs show now
};

class ProposalDesk {
public:
    // Sends a publication to the broker; the store already holds it.
    using Publish = std::function<void(const std::vector<std::string>& stations, const WantedSet&)>;
    ProposalDesk(Store& store, FleetState& fleet, ApprovalRule rule, Publish publish);

    const ApprovalRule& Rule() const { return rule_; }

    // What the proposal would do, without keeping it.
    Result<Preview> Look(const Actor& actor, const ProposalRequest& request) const;
    // Kept, and published at once when the rule lets the author alone do it.
    Result<Decided> Propose(const Actor& actor, const ProposalRequest& request, Instant now);
    // An approval publishes at once. Publish itself is for a proposal whose
    // publication failed after it was approved, or one that needed nobody.
    Result<Decided> Act(const Actor& actor, std::int64_t id, Action action,
                        const std::string& reason, Instant now);
    Result<Decided> Read(std::int64_t id) const;

private:
    Result<Preview> Measure(const std::string& display, const wire::DesiredSet& set,
                            const std::vector<std::string>& stations) const;
    Result<void> PublishNow(const StoredProposal& p, ProposalState from, const std::string& user,
                            Instant now);

    Store& store_;
    FleetState& fleet_;
    const ApprovalRule rule_;
    Publish publish_;
};

// A refusal of the rule, with its French words.
Error RefusalError(DecisionRefusal refusal);

}  // namespace totem::office
