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

struct Desk {
    explicit Desk(ApprovalRule rule) {
        store = std::move(*Store::Open((dir.Path() / "office.sqlite").string()));
        fleet.Seed({Station("st-1", "1,800"), Station("st-2", "1,800")}, {});
        desk = std::make_unique<ProposalDesk>(
            *store, fleet, rule,
            [this](const std::vector<std::string>& stations, const WantedSet& w) {
                for (const auto& s : stations) sent.push_back(s + " " + w.Prices()[0]);
            });
    }
    testing::TempDir dir;
    std::unique_ptr<Store> store;
    FleetState fleet{BoardSettings{}, AlertSettings{}};
    std::unique_ptr<ProposalDesk> desk;
    std::vector<std::string> sent;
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
        Desk d(c.rule);
        const auto done = d.desk->Propose(paul, c.request, kNow);
        ASSERT_TRUE(done) << c.name << ": " << done.error().words;
        EXPECT_EQ(done->proposal.state, c.state) << c.name;
        const bool published = c.state == ProposalState::Published;
        EXPECT_EQ(d.sent.size(), published ? 2u : 0u) << c.name;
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

    const auto p = d.desk->Propose(claire, Set("1,810"), kNow);
    ASSERT_TRUE(p);
    const auto id = p->proposal.id;
    struct Step {
        Actor actor;
        Action action;
        Code code;
    };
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
    EXPECT_EQ(d.sent, (std::vector<std::string>{"st-1 1,810", "st-2 1,810"}));
    EXPECT_EQ(d.desk->Act(marc, id, Action::Approve, "", kNow).error().code, Code::NotOpen);
    EXPECT_EQ(d.desk->Act(marc, 99, Action::Approve, "", kNow).error().code, Code::NotFound);
}

// What each refusal is for a client of the API: its status and its code.
TEST(ProposalDesk, EachRefusalKeepsItsAnswerOverHttp) {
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
