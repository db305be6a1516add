// Which connection makes room for a newcomer: each case a series of steps,
// each admission with what it should give.
#include "http/connection_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace totem::testing {
namespace {

using http::ConnectionShare;

// Plays series of connection events against a ConnectionShare and compares each admission with the
// table. Every step names a connection by an id the test picks; the source and the expected result
// count only for Admit. State carries over from step to step within a case, and each case starts
// with a new share. An evicted id of 0 means that nobody had to go, so the ids start at 1.
struct Step {
    enum Op { Admit, Idle, Busy, Leave } op;
    ConnectionShare::Id id;
    std::string source = {};
    bool admitted = true;             // for Admit
    ConnectionShare::Id evicted = 0;  // for Admit
};

// The cap bounds all connections together, perSource those of one source. The order of the Idle
// steps matters, as it decides who goes first.
struct Case {
    const char* name;
    std::size_t cap, perSource;
    std::vector<Step> steps;
};

// A newcomer whose source has its full share can only replace an idle connection of that source.
// Otherwise, when the whole is full, the longest idle of any source goes. With no candidate the
// newcomer is refused.
TEST(ConnectionShare, TheIdleLongestMakesRoomAndEachSourceKeepsToItsShare) {
    using S = Step;
    // In the third case 2, 1 and 3 fall idle in that order, so newcomer 4 evicts 2 and newcomer 5
    // evicts 1. In the case of leaving twice, a second Leave that lowered the count again would
    // wrongly let 5 in.
    const std::vector<Case> cases{
        {"under the cap, all come in",
         3,
         3,
         {{S::Admit, 1, "a"}, {S::Admit, 2, "b"}, {S::Admit, 3, "a"}}},
        {"full and none idle: refused",
         2,
         2,
         {{S::Admit, 1, "a"}, {S::Admit, 2, "b"}, {S::Admit, 3, "c", false}}},
        {"full: the one idle longest goes, whoever it is from",
         3,
         3,
         {{S::Admit, 1, "a"},
          {S::Admit, 2, "b"},
          {S::Admit, 3, "a"},
          {S::Idle, 2},
          {S::Idle, 1},
          {S::Idle, 3},
          {S::Admit, 4, "c", true, 2},
          {S::Admit, 5, "c", true, 1}}},
        {"busy again: no longer a candidate; idle again: last in line",
         2,
         2,
         {{S::Admit, 1, "a"},
          {S::Admit, 2, "a"},
          {S::Idle, 1},
          {S::Idle, 2},
          {S::Busy, 1},
          {S::Idle, 1},
          {S::Admit, 3, "b", true, 2},
          {S::Busy, 1},
          {S::Admit, 4, "b", false}}},
        {"a full share: its own idle one goes, not another's older one",
         4,
         2,
         {{S::Admit, 1, "b"},
          {S::Idle, 1},
          {S::Admit, 2, "a"},
          {S::Admit, 3, "a"},
          {S::Idle, 3},
          {S::Admit, 4, "a", true, 3}}},
        {"a full share with none of its own idle: refused, others still come in",
         4,
         2,
         {{S::Admit, 1, "b"},
          {S::Idle, 1},
          {S::Admit, 2, "a"},
          {S::Admit, 3, "a"},
          {S::Admit, 4, "a", false},
          {S::Admit, 5, "c"}}},
        {"one that left frees its place; leaving twice changes nothing",
         2,
         1,
         {{S::Admit, 1, "a"},
          {S::Leave, 1},
          {S::Leave, 1},
          {S::Admit, 2, "a"},
          {S::Admit, 3, "a", false},
          {S::Admit, 4, "b"},
          {S::Admit, 5, "c", false}}},
        {"a share of 0 is one", 3, 0, {{S::Admit, 1, "a"}, {S::Admit, 2, "a", false}}},
    };
    for (const Case& k : cases) {
        ConnectionShare share(k.cap, k.perSource);
        for (std::size_t i = 0; i < k.steps.size(); ++i) {
            const Step& s = k.steps[i];
            switch (s.op) {
                case Step::Admit: {
                    const auto got = share.Admit(s.id, s.source);
                    EXPECT_EQ(got.admitted, s.admitted) << k.name << ", step " << i;
                    // Compared on refusals too, where it stays 0: a refused newcomer costs nobody
                    // a place.
                    EXPECT_EQ(got.evicted, s.evicted) << k.name << ", step " << i;
                    break;
                }
                // Only the id is passed from here on; the share has to remember which source it
                // came from.
                case Step::Idle: share.Idle(s.id); break;
                case Step::Busy: share.Busy(s.id); break;
                case Step::Leave: share.Leave(s.id); break;
            }
            // No Leave follows an eviction, so this also shows that Admit itself frees the evicted
            // place.
            EXPECT_LE(share.Count(), k.cap) << k.name << ", step " << i;
        }
    }
}

}  // namespace
}  // namespace totem::testing
