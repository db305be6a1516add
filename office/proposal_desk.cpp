/*
 * Takes price proposals from request to publication. A request is checked, its targets resolved
 * into stations and its impact measured; it is then stored, and published at once when no approval
 * is needed. Later decisions are judged on the stored proposal. Publication has one path: the
 * store gives the version, the fleet state learns the set, then the callback sends it. Answers are
 * read back from the store, with the impact measured afresh.
 */
#include "office/proposal_desk.h"

#include <random>

#include "border/names.h"
#include "fleet/head_office.h"
#include "wire/topics.h"

namespace totem::office {
namespace {

tl::unexpected<Error> Invalid(std::string message) {
    return Fail(Code::Refused, std::move(message));
}

// Checked as the line will carry it: the station refuses what does not
// fit its display's format, unless forced.
Result<void> CheckRequest(const ProposalRequest& r) {
    if (!border::IsValidName(r.display))
        return Invalid("« " + r.display + " » n'est pas un nom d'afficheur");
    const PriceTexts prices = TextsOf(r.set);
    // An empty text means no price was given for that place; one filled place is enough.
    bool any = false;
    for (const auto& p : prices) any = any || !p.empty();
    if (!any) return Invalid("aucun prix donné");
    switch (CheckPayload(ComposePayload(prices))) {
        case PayloadCheck::TooLong: return Invalid("les prix font plus de 45 octets sur la ligne");
        case PayloadCheck::BadCharacter:
            return Invalid(
                "un prix contient un caractère que la ligne ne transmet pas (ASCII imprimable "
                "seulement)");
        case PayloadCheck::Ok: break;
    }
    return {};
}

}  // namespace

// There is no default case, so a compiler can point out a code added later; Failed leaves the
// switch for the 500 below.
DeskAnswer AnswerOf(Code code) {
    switch (code) {
        case Code::Refused: return {422, "invalid"};
        case Code::Failed: break;
        case Code::NotFound: return {404, "not_found"};
        case Code::Conflict: return {409, "conflict"};
        case Code::NotOpen: return {409, "not_open"};
        case Code::Forbidden: return {403, "forbidden"};
        case Code::OwnProposal: return {403, "own_proposal"};
        case Code::NeedsApproval: return {403, "needs_approval"};
    }
    return {500, "store"};
}

Error RefusalError(DecisionRefusal refusal) {
    Code code = Code::Forbidden;
    switch (refusal) {
        case DecisionRefusal::NotPermitted: code = Code::Forbidden; break;
        case DecisionRefusal::OwnProposal: code = Code::OwnProposal; break;
        case DecisionRefusal::NotOpen: code = Code::NotOpen; break;
        case DecisionRefusal::NeedsApproval: code = Code::NeedsApproval; break;
    }
    return {code, RefusalWords(refusal), {}};
}

ProposalDesk::ProposalDesk(Store& store, FleetState& fleet, ApprovalRule rule, Publish publish)
    : store_(store), fleet_(fleet), rule_(rule), publish_(std::move(publish)) {}

// Has no failing path, which is why Act and Read use its result unchecked. The impact depends on
// what the signs show at the time of the call.
Result<Preview> ProposalDesk::Measure(const std::string& display, const wire::DesiredSet& set,
                                      const std::vector<std::string>& stations) const {
    Preview p;
    p.stations = stations;
    p.impact = ComputeImpact(TextsOf(set), fleet_.Signs(stations, display));
    p.needsApproval = NeedsApproval(rule_, p.impact, set.force);
    return p;
}

// Stores nothing. Propose goes through it too, so a preview and a proposal pass the same checks.
Result<Preview> ProposalDesk::Look(const Actor& actor, const ProposalRequest& r) const {
    if (auto ok = CheckPropose(actor); !ok) return tl::unexpected(RefusalError(ok.error()));
    if (auto ok = CheckRequest(r); !ok) return tl::unexpected(ok.error());
    auto stations = ResolveTargets(r.targets, r.display, fleet_.Known());
    if (!stations) return tl::unexpected(stations.error());
    return Measure(r.display, r.set, *stations);
}

Result<Decided> ProposalDesk::Propose(const Actor& actor, const ProposalRequest& r, Instant now) {
    auto preview = Look(actor, r);
    if (!preview) return tl::unexpected(preview.error());
    NewProposal n;
    n.author = actor.name;
    n.display = r.display;
    n.set = r.set;
    n.set.version.clear();  // given when it is published
    n.targets = r.targets;
    // The resolved stations are stored beside the targets, and publication uses this list: a
    // station that joins a target later is not added.
    n.stations = preview->stations;
    n.needsApproval = preview->needsApproval;
    auto id = store_.AddProposal(n, now);
    if (!id) return tl::unexpected(id.error());
    // The proposal is already stored by now, so an error while publishing does not remove it.
    if (!preview->needsApproval) {
        // Nobody else is asked: the author's word publishes it.
        auto stored = store_.Proposal(*id);
        if (!stored) return tl::unexpected(stored.error());
        if (auto done = PublishNow(*stored, ProposalState::Pending, actor.name, now); !done)
            return tl::unexpected(done.error());
    }
    return Read(*id);
}

// `from` is the state in which the caller judged the proposal, handed on to the store.
Result<void> ProposalDesk::PublishNow(const StoredProposal& p, ProposalState from,
                                      const std::string& user, Instant now) {
    // The version is made in a callback because it needs the sequence number, which the store
    // supplies.
    const auto version = store_.Publish(p.id, from, user, now, [&](std::uint64_t sequence) {
        return fleet::NewVersion(sequence, now, std::random_device{}());
    });
    if (!version) return tl::unexpected(version.error());
    WantedSet w{p.display, p.set, now};
    w.set.version = *version;
    // A valideur approved it with the guard's warnings before their eyes,
    // or told that some signs never said what they show (their guard cannot
    // be judged here): the approval is the confirmation the stations ask for.
    if (from == ProposalState::Approved) {
        // Force is raised only on the copy that goes out. A proposal published from Pending keeps
        // the force its author chose.
        const auto preview = Measure(p.display, p.set, p.stations);
        if (preview && (!preview->impact.heldBack.empty() || preview->impact.unknownMoves))
            w.set.force = true;
    }
    // Known to the state before it is sent: otherwise its return from the broker could be taken
    // for a set head office did not publish.
    fleet_.Published(p.stations, w);
    publish_(p.stations, w);
    return {};
}

Result<Decided> ProposalDesk::Act(const Actor& actor, std::int64_t id, Action action,
                                  const std::string& reason, Instant now) {
    auto p = store_.Proposal(id);
    if (!p) return tl::unexpected(p.error());
    ProposalFacts facts{p->author, p->state, p->needsApproval};
    if (action == Action::Publish && p->state == ProposalState::Pending) {
        // Whether it may go alone is judged again on what the signs show now.
        auto now_ = Measure(p->display, p->set, p->stations);
        // The need for approval can appear but not vanish: stored as false and measured true now,
        // it becomes true; stored as true, it stays so.
        facts.needsApproval = facts.needsApproval || now_->needsApproval;
    }
    auto to = Decide(facts, actor, action);
    if (!to) return tl::unexpected(RefusalError(to.error()));
    // Publishing skips the store's Decide, since PublishNow records the change itself.
    if (action == Action::Publish) {
        if (auto done = PublishNow(*p, p->state, actor.name, now); !done)
            return tl::unexpected(done.error());
        return Read(id);
    }
    if (auto r = store_.Decide(id, p->state, action, actor.name, reason, now); !r)
        return tl::unexpected(r.error());
    if (action == Action::Approve) {
        // Read again because PublishNow looks at the approved proposal. If publishing then fails,
        // the approval is already stored, and a later Publish passes that state as `from`.
        auto approved = store_.Proposal(id);
        if (!approved) return tl::unexpected(approved.error());
        if (auto done = PublishNow(*approved, ProposalState::Approved, actor.name, now); !done)
            return tl::unexpected(done.error());
    }
    return Read(id);
}

Result<Decided> ProposalDesk::Read(std::int64_t id) const {
    auto p = store_.Proposal(id);
    if (!p) return tl::unexpected(p.error());
    auto preview = Measure(p->display, p->set, p->stations);
    return Decided{std::move(*p), std::move(*preview)};
}

}  // namespace totem::office
