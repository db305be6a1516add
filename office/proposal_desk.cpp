#include "office/proposal_desk.h"

#include <random>

#include "border/names.h"
#include "fleet/head_office.h"
#include "wire/topics.h"

namespace totem::office {
namespace {

DeskError Invalid(std::string message) { return {422, "invalid", std::move(message)}; }

DeskError FromStore(const StoreError& e) {
    switch (e.kind) {
        case StoreError::NotFound: return {404, "not_found", e.message};
        case StoreError::Conflict: return {409, "conflict", e.message};
        case StoreError::Failed: break;
    }
    return {500, "store", e.message};
}

// Checked as the line will carry it: the station refuses what does not
// fit its display's format, unless forced.
tl::expected<void, DeskError> CheckRequest(const ProposalRequest& r) {
    if (!border::IsValidName(r.display))
        return tl::unexpected(Invalid("« " + r.display + " » n'est pas un nom d'afficheur"));
    bool any = false;
    for (const auto& p : r.prices) any = any || !p.empty();
    if (!any) return tl::unexpected(Invalid("aucun prix donné"));
    switch (CheckPayload(ComposePayload(r.prices))) {
        case PayloadCheck::TooLong:
            return tl::unexpected(Invalid("les prix font plus de 45 octets sur la ligne"));
        case PayloadCheck::BadCharacter:
            return tl::unexpected(Invalid(
                "un prix contient un caractère que la ligne ne transmet pas (ASCII imprimable "
                "seulement)"));
        case PayloadCheck::Ok: break;
    }
    return {};
}

}  // namespace

DeskError RefusalError(DecisionRefusal refusal) {
    const char* code = "forbidden";
    int status = 403;
    switch (refusal) {
        case DecisionRefusal::NotPermitted: code = "forbidden"; break;
        case DecisionRefusal::OwnProposal: code = "own_proposal"; break;
        case DecisionRefusal::NotOpen:
            status = 409;
            code = "not_open";
            break;
        case DecisionRefusal::NeedsApproval: code = "needs_approval"; break;
    }
    return {status, code, RefusalWords(refusal)};
}

ProposalDesk::ProposalDesk(Store& store, FleetState& fleet, ApprovalRule rule, Publish publish)
    : store_(store), fleet_(fleet), rule_(rule), publish_(std::move(publish)) {}

tl::expected<Preview, DeskError> ProposalDesk::Measure(const std::string& display,
                                                       const PriceTexts& prices,
                                                       const std::vector<std::string>& stations,
                                                       bool force) const {
    Preview p;
    p.stations = stations;
    p.impact = ComputeImpact(prices, fleet_.Signs(stations, display));
    p.needsApproval = NeedsApproval(rule_, p.impact, force);
    return p;
}

tl::expected<Preview, DeskError> ProposalDesk::Look(const Actor& actor,
                                                    const ProposalRequest& r) const {
    if (auto ok = CheckPropose(actor); !ok) return tl::unexpected(RefusalError(ok.error()));
    if (auto ok = CheckRequest(r); !ok) return tl::unexpected(ok.error());
    auto stations = ResolveTargets(r.targets, r.display, fleet_.Known());
    if (!stations) return tl::unexpected(Invalid(stations.error()));
    return Measure(r.display, r.prices, *stations, r.force);
}

tl::expected<Decided, DeskError> ProposalDesk::Propose(const Actor& actor, const ProposalRequest& r,
                                                       Instant now) {
    auto preview = Look(actor, r);
    if (!preview) return tl::unexpected(preview.error());
    NewProposal n;
    n.author = actor.name;
    n.display = r.display;
    n.prices = r.prices;
    n.at = r.at;
    n.force = r.force;
    n.targets = r.targets;
    n.stations = preview->stations;
    n.needsApproval = preview->needsApproval;
    auto id = store_.AddProposal(n, now);
    if (!id) return tl::unexpected(FromStore(id.error()));
    if (!preview->needsApproval) {
        // Nobody else is asked: the author's word publishes it.
        auto stored = store_.Proposal(*id);
        if (!stored) return tl::unexpected(FromStore(stored.error()));
        if (auto done = PublishNow(*stored, ProposalState::Pending, actor.name, now); !done)
            return tl::unexpected(done.error());
    }
    return Read(*id);
}

tl::expected<void, DeskError> ProposalDesk::PublishNow(const StoredProposal& p, ProposalState from,
                                                       const std::string& user, Instant now) {
    const auto version = store_.Publish(p.id, from, user, now, [&](std::uint64_t sequence) {
        return fleet::NewVersion(sequence, now, std::random_device{}());
    });
    if (!version) return tl::unexpected(FromStore(version.error()));
    WantedSet w{p.display, *version, p.prices, p.at, now, p.force};
    fleet_.Published(p.stations, w);
    publish_(p.stations, w);
    return {};
}

tl::expected<Decided, DeskError> ProposalDesk::Act(const Actor& actor, std::int64_t id,
                                                   Action action, const std::string& reason,
                                                   Instant now) {
    auto p = store_.Proposal(id);
    if (!p) return tl::unexpected(FromStore(p.error()));
    ProposalFacts facts{p->author, p->state, p->needsApproval};
    if (action == Action::Publish && p->state == ProposalState::Pending) {
        // Whether it may go alone is judged again on what the signs show now.
        auto now_ = Measure(p->display, p->prices, p->stations, p->force);
        facts.needsApproval = facts.needsApproval || now_->needsApproval;
    }
    auto to = Decide(facts, actor, action);
    if (!to) return tl::unexpected(RefusalError(to.error()));
    if (action == Action::Publish) {
        if (auto done = PublishNow(*p, p->state, actor.name, now); !done)
            return tl::unexpected(done.error());
        return Read(id);
    }
    if (auto r = store_.Decide(id, p->state, action, actor.name, reason, now); !r)
        return tl::unexpected(FromStore(r.error()));
    if (action == Action::Approve) {
        auto approved = store_.Proposal(id);
        if (!approved) return tl::unexpected(FromStore(approved.error()));
        if (auto done = PublishNow(*approved, ProposalState::Approved, actor.name, now); !done)
            return tl::unexpected(done.error());
    }
    return Read(id);
}

tl::expected<Decided, DeskError> ProposalDesk::Read(std::int64_t id) const {
    auto p = store_.Proposal(id);
    if (!p) return tl::unexpected(FromStore(p.error()));
    auto preview = Measure(p->display, p->prices, p->stations, p->force);
    return Decided{std::move(*p), std::move(*preview)};
}

}  // namespace totem::office
