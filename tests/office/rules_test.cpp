// Who may do what, what a proposal changes, and when it needs a second
// person: the pure rules, from tables.
#include <gtest/gtest.h>

#include "office/approval.h"
#include "office/impact.h"
#include "office/roles.h"

namespace totem::office {
namespace {

// Puts tables of inputs straight through the office's decision code, with no broker, store or
// server, and compares what comes back. The tests follow a proposal's path: price texts are read
// into millionths, the moves between them are summed up in an Impact, the Impact and an
// ApprovalRule say whether a second person is needed, and Decide takes that answer as a plain flag
// next to the actor's role and the proposal's state. No test changes anything another one reads,
// so rows can be added or reordered freely.
TEST(Roles, EachHoldsTheRightsOfTheOneBefore) {
    // rows: lecture, auteur, valideur, admin; columns: read, propose, decide, administer
    const bool expected[4][4] = {
        {true, false, false, false},
        {true, true, false, false},
        {true, true, true, false},
        {true, true, true, true},
    };
    // Both arrays are indexed in step with `expected`: a role or right added here needs its row or
    // column there, and the loop bounds of 4 raised.
    const Role roles[] = {Role::Lecture, Role::Auteur, Role::Valideur, Role::Admin};
    const Right rights[] = {Right::Read, Right::Propose, Right::Decide, Right::Administer};
    for (int r = 0; r < 4; ++r) {
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(Grants(roles[r], rights[g]), expected[r][g])
                << RoleName(roles[r]) << " " << g;
        // A name written by RoleName must read back as the same role, so the two functions have to
        // change together.
        EXPECT_EQ(ParseRole(RoleName(roles[r])), roles[r]);
    }
    // A name that is not recognised gives an empty result and never falls back to some default
    // role.
    EXPECT_FALSE(ParseRole("Admin"));
    EXPECT_FALSE(ParseRole("root"));
}

// One text and its price in millionths, so "1,899" is 1'899'000; nullopt means the text must be
// refused.
struct MicrosCase {
    const char* text;
    std::optional<std::int64_t> micros;
};

// Comma and point are both taken as the separator and outer spaces are dropped, but a space
// inside, a sign or a second separator is refused. A separator needs digits on both sides. The
// limits are tried from each side: "999,999999" passes and "1000" does not, and a seventh decimal
// is refused, not rounded.
TEST(PriceMicros, ReadsWhatASignShows) {
    const MicrosCase cases[] = {
        {"1,899", 1'899'000},
        {"1.899", 1'899'000},
        {" 1,9 ", 1'900'000},
        {"2", 2'000'000},
        {"0,000001", 1},
        {"999,999999", 999'999'999},
        {"1000", std::nullopt},
        {"1,", std::nullopt},
        {",899", std::nullopt},
        {"1,8,9", std::nullopt},
        {"1,9999999", std::nullopt},
        {"", std::nullopt},
        {"-1,899", std::nullopt},
        {"1 899", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PriceMicros(c.text), c.micros) << "« " << c.text << " »";
}

// Exceeds takes its threshold in hundredths of a percent, so 1000 stands for 10 %. The comparison
// is strict and must stay exact at the boundary, which a rounded percentage cannot promise.
TEST(Move, ExceedsExactlyPastItsThreshold) {
    // 1,000 -> 1,100 is 10 % exactly: not past 10 %, though a double says
    // 10.000000000000009.
    EXPECT_FALSE((Move{1'000'000, 1'100'000}.Exceeds(1000)));
    // One millionth more is enough: 100'001 over 1'000'000 is 10.0001 %.
    EXPECT_TRUE((Move{1'000'000, 1'100'001}.Exceeds(1000)));
    EXPECT_FALSE((Move{1'000'000, 900'000}.Exceeds(1000)));
    // A drop counts by its size: down to 900'000 is 10 % exactly and passes, one millionth lower
    // does not.
    EXPECT_TRUE((Move{1'000'000, 899'999}.Exceeds(1000)));
    // Percent keeps the direction and divides by the old price: (1'500'000 - 2'000'000) /
    // 2'000'000 is -25 %.
    EXPECT_DOUBLE_EQ((Move{2'000'000, 1'500'000}.Percent()), -25.0);
}

// Makes a sign whose prices are known, on the display "totem". One that never reported has nullopt
// in place of its texts and is written out by hand in the test below.
SignShown Sign(const std::string& station, PriceTexts shown) {
    return {station, "totem", std::move(shown)};
}

// Four signs on three stations, one of them silent, so that counting stations, counting signs and
// measuring moves each give a different picture of the same proposal.
TEST(Impact, CountsSignsAndMeasuresEachPriceAgainstWhatEachSignShows) {
    const PriceTexts proposed{"1,900", "", "", "1,700", "", ""};
    const std::vector<SignShown> signs{
        Sign("st-1", {"1,800", "1,700", "", "1,700", "", ""}),  // sp98 +5.56 %, go same
        Sign("st-2", {"1,900", "", "", "1,600", "", ""}),       // sp98 same, go +6.25 %
        Sign("st-3", {"1,700", "", "", "1,500", "", ""}),       // sp98 +11.76 %, go +13.3 %
        {"st-3", "boutique", std::nullopt},                     // never said
    };
    const Impact i = ComputeImpact(proposed, signs);
    // st-3 has two signs but counts once as a station.
    EXPECT_EQ(i.stations, 3);
    EXPECT_EQ(i.signs, 4);
    EXPECT_EQ(i.signsChanging, 4);  // each differs somewhere; the silent one surely
    ASSERT_EQ(i.products.size(), 2u);
    const ProductMoves& sp98 = i.products[0];
    EXPECT_EQ(sp98.product, 0u);
    // st-1 and st-3 differ from 1,900 and the silent sign is assumed to change; st-2 already shows
    // it. The silent sign is therefore counted both here and in `unknown`.
    EXPECT_EQ(sp98.changing, 3);
    EXPECT_EQ(sp98.unknown, 1);
    // The unchanged st-2 takes part in the spread with a move of 0; were it left out, the minimum
    // would be 5.56 and the median would shift too.
    EXPECT_NEAR(*sp98.minPercent, 0.0, 1e-9);
    EXPECT_NEAR(*sp98.medianPercent, 100.0 / 18, 1e-9);  // middle of 0, 5.56, 11.76
    // 1,700 to 1,900 is 0,200 over 1,700, or 2/17.
    EXPECT_NEAR(*sp98.maxPercent, 100.0 * 2 / 17, 1e-9);
    // `products` is not indexed by product number: its entry 1 is product 3, which is why each
    // entry carries its own number.
    const ProductMoves& go = i.products[1];
    EXPECT_EQ(go.product, 3u);
    // The moves here are 0, 6.25 and 13.33, and the silent sign adds none.
    EXPECT_NEAR(*go.medianPercent, 6.25, 1e-9);
    // One silent sign is enough to set this, and under ApprovalMode::Beyond it alone calls for
    // approval.
    EXPECT_TRUE(i.unknownMoves);
    // The two moves past 10 %, on st-3.
    ASSERT_EQ(i.jumps.size(), 2u);
    // Both jumps are on the same station, so the order of the list comes from the product: 0
    // first, then 3.
    EXPECT_EQ(i.jumps[0].station, "st-3");
    EXPECT_EQ(i.jumps[0].from, "1,700");
    EXPECT_EQ(i.jumps[0].to, "1,900");
    EXPECT_EQ(i.jumps[1].product, 3u);
    ASSERT_TRUE(i.largest);
    // 1,500 to 1,700 is 13.33 %, more than the 11.76 % of the other product: the largest move is
    // sought across all products.
    EXPECT_NEAR(i.largest->Percent(), 100.0 * 0.2 / 1.5, 1e-9);
}

// With two signs there is no middle value: moves of 0 and 100 % give a median of 50.
TEST(Impact, EvenCountsTakeTheMeanOfTheMiddleAndSameTextsChangeNothing) {
    const PriceTexts proposed{"2,000", "", "", "", "", ""};
    const Impact i = ComputeImpact(proposed, {Sign("a", {"2,000"}), Sign("b", {"1,000"})});
    EXPECT_EQ(i.signsChanging, 1);
    EXPECT_NEAR(*i.products[0].medianPercent, 50.0, 1e-9);
    EXPECT_FALSE(i.unknownMoves);
    // "2.000" is the same price but another text: the sign would change.
    EXPECT_EQ(ComputeImpact(proposed, {Sign("a", {"2.000"})}).signsChanging, 1);
    // Whether a sign changes is judged on its text, but a jump on the price: both texts read as
    // 2'000'000, so the move is 0 %.
    EXPECT_TRUE(ComputeImpact(proposed, {Sign("a", {"2.000"})}).jumps.empty());
}

// One row: `unknown` becomes the impact's unknownMoves, `forced` goes to NeedsApproval as it is,
// and `needs` is the answer expected.
struct ApprovalCase {
    const char* name;
    ApprovalMode mode;
    int stations;
    std::int64_t from, to;  // the one move, in millionths
    bool unknown;
    bool forced;
    bool needs;
};

// GoogleTest finds this by argument lookup and prints the name when a case fails, instead of the
// raw bytes of the struct.
void PrintTo(const ApprovalCase& c, std::ostream* os) { *os << c.name; }

class NeedsApprovalCases : public ::testing::TestWithParam<ApprovalCase> {};

// Only the three impact fields set here vary from row to row; the others keep their defaults, so a
// rule that starts reading another field needs it added to ApprovalCase.
TEST_P(NeedsApprovalCases, FollowsTheRule) {
    const ApprovalCase& c = GetParam();
    Impact impact;
    impact.stations = c.stations;
    impact.largest = Move{c.from, c.to};
    impact.unknownMoves = c.unknown;
    // Both limits are inclusive: 10 stations and 1'030'000 need no approval, while 11 stations or
    // 1'030'001 do.
    const ApprovalRule rule{c.mode, 10, 300};  // au-dela: 10 stations, 3 %
    EXPECT_EQ(NeedsApproval(rule, impact, c.forced), c.needs);
}

// Always and Never win over everything else, even a forced proposal in the case of Never. Under
// Beyond any single reason is enough, so each of those rows sets off just one. The names become
// test names and must be unique, of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsApprovalCases,
    ::testing::Values(ApprovalCase{"AlwaysEvenForNothing", ApprovalMode::Always, 1, 1'000'000,
                                   1'000'000, false, false, true},
                      ApprovalCase{"NeverEvenForAJump", ApprovalMode::Never, 5000, 1'000'000,
                                   2'000'000, true, true, false},
                      ApprovalCase{"BeyondSmallAndFew", ApprovalMode::Beyond, 10, 1'000'000,
                                   1'030'000, false, false, false},
                      ApprovalCase{"BeyondOneStationTooMany", ApprovalMode::Beyond, 11, 1'000'000,
                                   1'000'000, false, false, true},
                      ApprovalCase{"BeyondMovePastThreshold", ApprovalMode::Beyond, 1, 1'000'000,
                                   1'030'001, false, false, true},
                      ApprovalCase{"BeyondDropPastThreshold", ApprovalMode::Beyond, 1, 1'000'000,
                                   969'999, false, false, true},
                      ApprovalCase{"BeyondUnmeasuredMove", ApprovalMode::Beyond, 1, 1'000'000,
                                   1'000'000, true, false, true},
                      ApprovalCase{"BeyondForced", ApprovalMode::Beyond, 1, 1'000'000, 1'000'000,
                                   false, true, true}),
    [](const auto& info) { return info.param.name; });

// The accent is optional, and an unknown word gives nothing, which lets the settings reader refuse
// it with its line.
TEST(ApprovalMode, ReadsItsFrenchNames) {
    EXPECT_EQ(ParseApprovalMode("toujours"), ApprovalMode::Always);
    EXPECT_EQ(ParseApprovalMode("au-dela"), ApprovalMode::Beyond);
    EXPECT_EQ(ParseApprovalMode("au-delà"), ApprovalMode::Beyond);
    EXPECT_EQ(ParseApprovalMode("jamais"), ApprovalMode::Never);
    EXPECT_FALSE(ParseApprovalMode("parfois"));
}

// The invariants of the four-eyes rule: one row per person, proposal and
// action, with what must come of it.
struct DecideCase {
    const char* name;
    Role role;
    // Chooses the actor's name: the proposal is always paul's, so true makes the actor paul and
    // false makes it claire.
    bool ownProposal;
    ProposalState state;
    bool needsApproval;
    Action action;
    // Either the state the proposal moves to or the reason for the refusal.
    tl::expected<ProposalState, DecisionRefusal> result;
};

void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.name; }

class DecideCases : public ::testing::TestWithParam<DecideCase> {};

// Ownership is not passed as a flag: Decide has to find it by comparing the actor's name with the
// author's.
TEST_P(DecideCases, AllowsOnlyWhatTheRuleAllows) {
    const DecideCase& c = GetParam();
    const ProposalFacts p{"paul", c.state, c.needsApproval};
    const Actor actor{c.ownProposal ? "paul" : "claire", c.role};
    const auto r = Decide(p, actor, c.action);
    // Must stop the test on a mismatch: reading the value of a refusal, or the error of a success,
    // is undefined.
    ASSERT_EQ(r.has_value(), c.result.has_value());
    if (r) {
        EXPECT_EQ(*r, *c.result);
    } else {
        EXPECT_EQ(r.error(), c.result.error());
    }
}

using PS = ProposalState;
using DR = DecisionRefusal;
// Wraps the reason so that it lands on the error side of `result`; a bare state converts to the
// success side by itself.
const auto Refused = [](DR r) { return tl::unexpected(r); };

// Read together, the rows give the moves allowed: approve from Pending only; reject or withdraw
// from Pending or Approved; publish from Approved, or from Pending when no approval is needed.
// Approving stops at Approved and does not publish.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecideCases,
    ::testing::Values(
        // An auteur alone cannot publish what needs approval, nor approve.
        DecideCase{"AuthorCannotPublishUnapproved", Role::Auteur, true, PS::Pending, true,
                   Action::Publish, Refused(DR::NeedsApproval)},
        DecideCase{"AuteurCannotApprove", Role::Auteur, false, PS::Pending, true, Action::Approve,
                   Refused(DR::NotPermitted)},
        // ...unless the rule says it needs none ("jamais", or below "au-dela").
        DecideCase{"AuthorPublishesWhatNeedsNoApproval", Role::Auteur, true, PS::Pending, false,
                   Action::Publish, PS::Published},
        // Nobody approves or rejects their own proposal, an admin neither.
        DecideCase{"ValideurCannotApproveOwn", Role::Valideur, true, PS::Pending, true,
                   Action::Approve, Refused(DR::OwnProposal)},
        DecideCase{"AdminCannotApproveOwn", Role::Admin, true, PS::Pending, true, Action::Approve,
                   Refused(DR::OwnProposal)},
        DecideCase{"ValideurCannotRejectOwn", Role::Valideur, true, PS::Pending, true,
                   Action::Reject, Refused(DR::OwnProposal)},
        DecideCase{"OtherValideurApproves", Role::Valideur, false, PS::Pending, true,
                   Action::Approve, PS::Approved},
        DecideCase{"AdminApprovesOthers", Role::Admin, false, PS::Pending, true, Action::Approve,
                   PS::Approved},
        DecideCase{"OtherValideurRejects", Role::Valideur, false, PS::Pending, true, Action::Reject,
                   PS::Rejected},
        DecideCase{"ApprovedCanStillBeRejected", Role::Valideur, false, PS::Approved, true,
                   Action::Reject, PS::Rejected},
        // A rejected, withdrawn, published or approved proposal is not approved (again).
        DecideCase{"RejectedCannotBeApproved", Role::Valideur, false, PS::Rejected, true,
                   Action::Approve, Refused(DR::NotOpen)},
        DecideCase{"PublishedCannotBeApproved", Role::Valideur, false, PS::Published, true,
                   Action::Approve, Refused(DR::NotOpen)},
        DecideCase{"WithdrawnCannotBeApproved", Role::Valideur, false, PS::Withdrawn, true,
                   Action::Approve, Refused(DR::NotOpen)},
        DecideCase{"ApprovedIsNotApprovedTwice", Role::Valideur, false, PS::Approved, true,
                   Action::Approve, Refused(DR::NotOpen)},
        // Once approved, the author (or anyone who may propose) publishes it.
        DecideCase{"AuthorPublishesApproved", Role::Auteur, true, PS::Approved, true,
                   Action::Publish, PS::Published},
        DecideCase{"RejectedIsNeverPublished", Role::Admin, false, PS::Rejected, false,
                   Action::Publish, Refused(DR::NotOpen)},
        DecideCase{"PublishedIsNotPublishedTwice", Role::Auteur, true, PS::Published, false,
                   Action::Publish, Refused(DR::NotOpen)},
        // A lecture user neither publishes nor decides.
        DecideCase{"LectureCannotPublish", Role::Lecture, false, PS::Approved, false,
                   Action::Publish, Refused(DR::NotPermitted)},
        DecideCase{"LectureCannotReject", Role::Lecture, false, PS::Pending, true, Action::Reject,
                   Refused(DR::NotPermitted)},
        // The author withdraws their own; others only as admin.
        DecideCase{"AuthorWithdraws", Role::Auteur, true, PS::Pending, true, Action::Withdraw,
                   PS::Withdrawn},
        DecideCase{"OtherValideurCannotWithdraw", Role::Valideur, false, PS::Pending, true,
                   Action::Withdraw, Refused(DR::NotPermitted)},
        DecideCase{"AdminWithdrawsOthers", Role::Admin, false, PS::Approved, true, Action::Withdraw,
                   PS::Withdrawn},
        DecideCase{"PublishedCannotBeWithdrawn", Role::Auteur, true, PS::Published, true,
                   Action::Withdraw, Refused(DR::NotOpen)}),
    [](const auto& info) { return info.param.name; });

// Proposing has its own check because there is no proposal yet for Decide to look at; the roles
// above auteur inherit the right.
TEST(Propose, NeedsTheAuteurRole) {
    EXPECT_EQ(CheckPropose({"lea", Role::Lecture}).error(), DecisionRefusal::NotPermitted);
    EXPECT_TRUE(CheckPropose({"paul", Role::Auteur}));
    EXPECT_TRUE(CheckPropose({"claire", Role::Valideur}));
}

}  // namespace
}  // namespace totem::office
