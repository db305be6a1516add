/*
 * Decides whether a price proposal needs a second person, and which state an actor's action may
 * move it to. NeedsApproval weighs the measured impact against the rule; its answer reaches Decide
 * through ProposalFacts::needsApproval, where it holds back publication of a pending proposal.
 * Nothing is stored here: Decide returns the next state or a reason for refusal, and the caller
 * applies it. The name tables serve both writing and parsing, so the two directions agree.
 */
#include "office/approval.h"

#include <array>

namespace totem::office {
namespace {

struct StateNames {
    ProposalState state;
    const char* name;
    const char* words;
};
// The size is fixed at five, so a new state needs a row and a new size; without its row, the
// lookups below answer "?" and the name does not parse.
constexpr std::array<StateNames, 5> kStates{{
    {ProposalState::Pending, "pending", "en attente"},
    {ProposalState::Approved, "approved", "approuvée"},
    {ProposalState::Rejected, "rejected", "refusée"},
    {ProposalState::Published, "published", "publiée"},
    {ProposalState::Withdrawn, "withdrawn", "retirée"},
}};

// Approved is still open: until it is published, an approved proposal can be rejected or
// withdrawn.
bool Open(ProposalState s) { return s == ProposalState::Pending || s == ProposalState::Approved; }

}  // namespace

const char* ApprovalModeName(ApprovalMode mode) {
    switch (mode) {
        case ApprovalMode::Always: return "toujours";
        case ApprovalMode::Beyond: return "au-dela";
        case ApprovalMode::Never: return "jamais";
    }
    return "?";
}

// Compares against ApprovalModeName, so the spelling that is written out is the one read back.
std::optional<ApprovalMode> ParseApprovalMode(std::string_view name) {
    for (ApprovalMode m : {ApprovalMode::Always, ApprovalMode::Beyond, ApprovalMode::Never}) {
        if (name == ApprovalModeName(m)) return m;
    }
    if (name == "au-delà") return ApprovalMode::Beyond;  // as a French speaker types it
    return std::nullopt;
}

// Under Beyond, one reason is enough. With maxStations at 10, ten stations pass and eleven need
// approval; when no largest move is known, only the other tests count.
bool NeedsApproval(const ApprovalRule& rule, const Impact& impact, bool forced) {
    switch (rule.mode) {
        case ApprovalMode::Always: return true;
        case ApprovalMode::Never: return false;
        case ApprovalMode::Beyond:
            return forced || impact.unknownMoves || !impact.heldBack.empty() ||
                   impact.stations > rule.maxStations ||
                   (impact.largest && impact.largest->Exceeds(rule.maxMoveBasisPoints));
    }
    // A mode outside the enum falls on the strict side.
    return true;
}

const char* ProposalStateName(ProposalState state) {
    for (const auto& s : kStates) {
        if (s.state == state) return s.name;
    }
    return "?";
}

const char* ProposalStateWords(ProposalState state) {
    for (const auto& s : kStates) {
        if (s.state == state) return s.words;
    }
    return "?";
}

// An unknown name gives nullopt rather than a default state, which leaves the caller to treat it
// as an error.
std::optional<ProposalState> ParseProposalState(std::string_view name) {
    for (const auto& s : kStates) {
        if (name == s.name) return s.state;
    }
    return std::nullopt;
}

const char* RefusalWords(DecisionRefusal refusal) {
    switch (refusal) {
        case DecisionRefusal::NotPermitted: return "votre rôle ne le permet pas";
        case DecisionRefusal::OwnProposal:
            return "une proposition est validée par une autre personne que son auteur";
        case DecisionRefusal::NotOpen: return "cette proposition n'est plus en attente";
        case DecisionRefusal::NeedsApproval:
            return "cette proposition attend la validation d'une autre personne";
    }
    return "?";
}

// Only the role counts here, since there is no proposal yet to compare the actor with.
tl::expected<void, DecisionRefusal> CheckPropose(const Actor& actor) {
    if (!Grants(actor.role, Right::Propose)) return tl::unexpected(DecisionRefusal::NotPermitted);
    return {};
}

// In each case the checks run in order, right first and state last, and the first to fail names
// the refusal. An author who may decide and tries to approve their own published proposal
// therefore gets OwnProposal, not NotOpen.
tl::expected<ProposalState, DecisionRefusal> Decide(const ProposalFacts& proposal,
                                                    const Actor& actor, Action action) {
    // Authorship is plain equality of names, so a name must stand for one person.
    const bool own = actor.name == proposal.author;
    switch (action) {
        case Action::Approve:
            if (!Grants(actor.role, Right::Decide))
                return tl::unexpected(DecisionRefusal::NotPermitted);
            if (own) return tl::unexpected(DecisionRefusal::OwnProposal);
            // Stricter than Open: approving an already approved proposal is refused.
            if (proposal.state != ProposalState::Pending)
                return tl::unexpected(DecisionRefusal::NotOpen);
            return ProposalState::Approved;
        case Action::Reject:
            // The author withdraws instead: a refusal is someone else's word.
            if (!Grants(actor.role, Right::Decide))
                return tl::unexpected(DecisionRefusal::NotPermitted);
            if (own) return tl::unexpected(DecisionRefusal::OwnProposal);
            if (!Open(proposal.state)) return tl::unexpected(DecisionRefusal::NotOpen);
            return ProposalState::Rejected;
        case Action::Publish:
            if (!Grants(actor.role, Right::Propose))
                return tl::unexpected(DecisionRefusal::NotPermitted);
            if (!Open(proposal.state)) return tl::unexpected(DecisionRefusal::NotOpen);
            // Approval is what lifts needsApproval: an Approved proposal passes even though the
            // flag is still true, and a Pending one whose flag is false goes straight to
            // Published. The author is not compared, so anyone with the Propose right may publish.
            if (proposal.state == ProposalState::Pending && proposal.needsApproval)
                return tl::unexpected(DecisionRefusal::NeedsApproval);
            return ProposalState::Published;
        case Action::Withdraw:
            // The author needs no particular right to withdraw; anyone else must be able to
            // administer.
            if (!own && !Grants(actor.role, Right::Administer))
                return tl::unexpected(DecisionRefusal::NotPermitted);
            if (!Open(proposal.state)) return tl::unexpected(DecisionRefusal::NotOpen);
            return ProposalState::Withdrawn;
    }
    return tl::unexpected(DecisionRefusal::NotPermitted);
}

}  // namespace totem::office
