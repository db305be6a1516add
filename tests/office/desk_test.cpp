// Where proposals are decided, over a real store: the approval rule decides
// who publishes, a publication reaches the broker's side once, and the
// rule is judged again at publication against what the signs show then.
#include <gtest/gtest.h>

#include "facts_fixture.h"
#include "office/proposal_desk.h"
#include "tests/ports_home.h"

namespace totem::office {
namespace {

const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z

// A station online with a single display, `totem`, that shows a price for SP98 only. SP98 is the
// first of the six positions of PriceTexts, and an empty text is a product with no price.
StationFacts Station(const std::string& name, const std::string& shownSp98) {
    StationFacts s;
    s.station = name;
    s.presence = Presence::Online;
    s.presenceSince = kNow;
    DisplayReport r;
    r.display = "totem";
    r.said.shown = PriceTexts{shownSp98, "", "", "", "", ""};
    r.receivedAt = kNow;
    s.reports.push_back(r);
    return s;
}

// A desk over a real store and two stations that both show 1,800, with the broker replaced by two
// lists. `desk` is declared after `store` and `fleet`, which it is given, so it is destroyed
// before them. The callback captures `this`: a Desk must stay where it was built.
struct Desk {
    explicit Desk(ApprovalRule rule) {
        store = std::move(*Store::Open((dir.Path() / "office.sqlite").string()));
        fleet.Seed({Station("st-1", "1,800"), Station("st-2", "1,800")}, {});
        desk = std::make_unique<ProposalDesk>(
            *store, fleet, rule,
            [this](const std::vector<std::string>& stations, const WantedSet& w) {
                // `sent` gets one entry per station and `forced` one per publication, so a set
                // published to both stations adds two to the first and one to the second.
                for (const auto& s : stations) sent.push_back(s + " " + w.Prices()[0]);
                forced.push_back(w.set.force);
            });
    }
    testing::TempDir dir;
    std::unique_ptr<Store> store;
    FleetState fleet{BoardSettings{}, AlertSettings{}};
    std::unique_ptr<ProposalDesk> desk;
    std::vector<std::string> sent;
    std::vector<bool> forced;  // each publication's confirmation
};

ProposalRequest Set(const std::string& sp98, const std::string& targets = "toutes") {
    ProposalRequest r;
    r.set = SetOf({sp98, "", "", "", "", ""});
    r.targets = targets;
    return r;
}

TEST(ProposalDesk, TheRuleDecidesWhoPublishes) {
    const Actor paul{"paul", Role::Auteur};
    struct Case {
        const char* name;
        ApprovalRule rule;
        ProposalRequest request;
        ProposalState state;
    };
    const Case cases[] = {
        {"always", {ApprovalMode::Always, 10, 300}, Set("1,810"), ProposalState::Pending},
        {"never", {ApprovalMode::Never, 10, 300}, Set("2,500"), ProposalState::Published},
        {"beyond, small", {ApprovalMode::Beyond, 10, 300}, Set("1,810"), ProposalState::Published},
        {"beyond, a move past 3 %",
         {ApprovalMode::Beyond, 10, 300},
         Set("1,900"),
         ProposalState::Pending},
        {"beyond, too many stations",
         {ApprovalMode::Beyond, 1, 300},
         Set("1,810"),
         ProposalState::Pending},
    };
    for (const auto& c : cases) {
        // A new desk for each case, so that neither the lists nor the wanted prices of one case
        // reach the next.
        Desk d(c.rule);
        const auto done = d.desk->Propose(paul, c.request, kNow);
        ASSERT_TRUE(done) << c.name << ": " << done.error().words;
        EXPECT_EQ(done->proposal.state, c.state) << c.name;
        const bool published = c.state == ProposalState::Published;
        EXPECT_EQ(d.sent.size(), published ? 2u : 0u) << c.name;
        // A set has a version only once it is published; a pending one keeps it empty.
        EXPECT_EQ(done->proposal.set.version.empty(), !published) << c.name;
        // What head office wants is on the board at once, before any echo.
        const auto line = d.fleet.Line("st-1", kNow);
        EXPECT_EQ(line->displays[0].wanted.has_value(), published) << c.name;
    }
}

TEST(ProposalDesk, ARefusalSaysWhyAndChangesNothing) {
    Desk d({ApprovalMode::Always, 10, 300});
    const Actor lea{"lea", Role::Lecture}, paul{"paul", Role::Auteur},
        claire{"claire", Role::Valideur}, marc{"marc", Role::Valideur};
    EXPECT_EQ(d.desk->Propose(lea, Set("1,810"), kNow).error().code, Code::Forbidden);
    EXPECT_EQ(d.desk->Propose(paul, Set(""), kNow).error().words, "aucun prix donné");
    EXPECT_EQ(d.desk->Propose(paul, Set("1,8é"), kNow).error().code, Code::Refused);
    EXPECT_EQ(d.desk->Propose(paul, Set("1,810", "st-9"), kNow).error().words,
              "station inconnue : « st-9 »");

    // Claire is a valideur, but under Always her own proposal waits like any other.
    const auto p = d.desk->Propose(claire, Set("1,810"), kNow);
    ASSERT_TRUE(p);
    const auto id = p->proposal.id;
    struct Step {
        Actor actor;
        Action action;
        Code code;
    };
    // None of these may close the proposal, since each step and marc's approval after them need it
    // still open. Claire has the role to approve and is stopped because the proposal is hers. Paul
    // and lea both fail to publish, for different reasons: his role may publish but the approval
    // is missing, hers may not publish at all.
    const Step refused[] = {
        {claire, Action::Approve, Code::OwnProposal}, {claire, Action::Reject, Code::OwnProposal},
        {paul, Action::Approve, Code::Forbidden},     {paul, Action::Publish, Code::NeedsApproval},
        {paul, Action::Withdraw, Code::Forbidden},    {lea, Action::Publish, Code::Forbidden},
    };
    for (const auto& s : refused) {
        const auto r = d.desk->Act(s.actor, id, s.action, "", kNow);
        ASSERT_FALSE(r) << AnswerOf(s.code).code;
        EXPECT_EQ(r.error().code, s.code) << AnswerOf(s.code).code;
    }
    EXPECT_TRUE(d.sent.empty());
    const auto approved = d.desk->Act(marc, id, Action::Approve, "vu", kNow);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->proposal.state, ProposalState::Published);
    // Approval publishes by itself, with no separate Publish step, and reaches each station once.
    EXPECT_EQ(d.sent, (std::vector<std::string>{"st-1 1,810", "st-2 1,810"}));
    // The first approval closed the proposal, so a second one finds it no longer open and can't
    // publish twice. An id that was never given out is a different answer, NotFound.
    EXPECT_EQ(d.desk->Act(marc, id, Action::Approve, "", kNow).error().code, Code::NotOpen);
    EXPECT_EQ(d.desk->Act(marc, 99, Action::Approve, "", kNow).error().code, Code::NotFound);
}

// A price a station's guard would hold back is shown before approval, waits
// for a valideur even where the approval rule would let a move of that size
// go alone, and only a valideur's approval carries the confirmation.
TEST(ProposalDesk, AnApprovalConfirmsWhatTheStationsGuardWouldHoldBack) {
    const Actor paul{"paul", Role::Auteur}, claire{"claire", Role::Valideur};
    struct Case {
        const char* name;
        std::string sp98;
        std::vector<std::string> words;  // at st-1, then st-2
        bool forced;
    };
    // The move is measured from what the sign shows: 1,990 / 1,800 is 1.1056, hence +10,6 %. For
    // 7,810, which is far beyond 8 % as well, the expected words name only the band: one warning
    // per station.
    const std::string move = "SP98 1,990 € : +10,6 % par rapport au prix affiché 1,800 € (au-delà de 8 %)";
    const std::string band = "SP98 7,810 € : hors de la plage plausible 0,500–3,500 €";
    const Case cases[] = {
        {"a move past 8 %", "1,990", {move, move}, true},
        {"a typo out of the band", "7,810", {band, band}, true},
        {"within the guard", "1,850", {}, false},
    };
    for (const auto& c : cases) {
        // The rule lets moves up to 5000 % go alone: only the guard asks.
        Desk d({ApprovalMode::Beyond, 10, 500'000});
        const auto p = d.desk->Propose(paul, Set(c.sp98), kNow);
        ASSERT_TRUE(p) << c.name;
        std::vector<std::string> words;
        for (const auto& h : p->preview.impact.heldBack) words.push_back(h.station + " " + h.held.words);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.words.size(); ++i)
            expected.push_back("st-" + std::to_string(i + 1) + " " + c.words[i]);
        EXPECT_EQ(words, expected) << c.name;
        // 1,850 is +2.8 %, within the guard and the rule: paul's proposal is published on the spot
        // and there is nothing left to approve.
        if (!c.forced) {
            EXPECT_EQ(p->proposal.state, ProposalState::Published) << c.name;
            EXPECT_EQ(d.forced, (std::vector<bool>{false})) << c.name;
            continue;
        }
        EXPECT_EQ(p->proposal.state, ProposalState::Pending) << c.name;
        EXPECT_TRUE(d.sent.empty()) << c.name;
        const auto approved = d.desk->Act(claire, p->proposal.id, Action::Approve, "", kNow);
        ASSERT_TRUE(approved) << c.name;
        EXPECT_EQ(d.forced, (std::vector<bool>{true})) << c.name;
    }
    // Approved without a warning, a set goes unconfirmed: the stations judge it.
    Desk d({ApprovalMode::Always, 10, 300});
    const auto p = d.desk->Propose(paul, Set("1,850"), kNow);
    ASSERT_TRUE(d.desk->Act(claire, p->proposal.id, Action::Approve, "", kNow));
    EXPECT_EQ(d.forced, (std::vector<bool>{false}));
}

// What each refusal is for a client of the API: its status and its code.
TEST(ProposalDesk, EachRefusalKeepsItsAnswerOverHttp) {
    // Several refusals share a status, three of them 403 and two 409, so a client can tell them
    // apart only by the name. That is why both are checked.
    const struct {
        Code code;
        int status;
        std::string name;
    } answers[] = {
        {Code::Refused, 422, "invalid"},          {Code::Failed, 500, "store"},
        {Code::NotFound, 404, "not_found"},       {Code::Conflict, 409, "conflict"},
        {Code::NotOpen, 409, "not_open"},         {Code::Forbidden, 403, "forbidden"},
        {Code::OwnProposal, 403, "own_proposal"}, {Code::NeedsApproval, 403, "needs_approval"},
    };
    for (const auto& a : answers) {
        EXPECT_EQ(AnswerOf(a.code).status, a.status) << a.name;
        EXPECT_EQ(AnswerOf(a.code).code, a.name);
    }
}

}  // namespace
}  // namespace totem::office
