#pragma once
// When a proposed set needs a second person, and who may move a proposal on.
// Pure: the store applies what these allow.
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "office/impact.h"
#include "office/roles.h"

namespace totem::office {

enum class ApprovalMode {
    Always,  // "toujours": every set waits for a valideur
    Beyond,  // "au-dela": only past the thresholds
    Never,   // "jamais": the author publishes alone
};

const char* ApprovalModeName(ApprovalMode mode);
std::optional<ApprovalMode> ParseApprovalMode(std::string_view name);

struct ApprovalRule {
    ApprovalMode mode = ApprovalMode::Always;
    int maxStations = 10;          // au-dela: more stations than this need approval
    int maxMoveBasisPoints = 300;  // au-dela: a move past this (3 %) needs approval
};

// Under au-dela, a set also needs approval when a move cannot be measured
// (a sign that never said what it shows), when it is forced past the
// displays' format, or when a station's guard would hold a price back:
// nothing then says the change is small.
bool NeedsApproval(const ApprovalRule& rule, const Impact& impact, bool forced);

enum class ProposalState { Pending, Approved, Rejected, Published, Withdrawn };

const char* ProposalStateName(ProposalState state);   // "pending"... for the store
const char* ProposalStateWords(ProposalState state);  // "en attente"... for people
std::optional<ProposalState> ParseProposalState(std::string_view name);

enum class Action { Approve, Reject, Publish, Withdraw };

// Why an action is refused.
enum class DecisionRefusal {
    NotPermitted,   // the role does not carry the right
    OwnProposal,    // a valideur cannot decide on their own proposal
    NotOpen,        // rejected, published or withdrawn already (or approved twice)
    NeedsApproval,  // published before a valideur approved it
};

const char* RefusalWords(DecisionRefusal refusal);  // French, for the user

struct Actor {
    std::string name;
    Role role = Role::Lecture;
};

struct ProposalFacts {
    std::string author;
    ProposalState state = ProposalState::Pending;
    // Decided when it was proposed, and again against what the signs show
    // when it is published: either says so, and it waits.
    bool needsApproval = true;
};

tl::expected<void, DecisionRefusal> CheckPropose(const Actor& actor);

// The state the proposal moves to, or why it does not.
tl::expected<ProposalState, DecisionRefusal> Decide(const ProposalFacts& proposal,
                                                    const Actor& actor, Action action);

}  // namespace totem::office
