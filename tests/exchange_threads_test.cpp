// Senders on several threads at once, each with its own record and display:
// nothing is shared, so each sees exactly its own exchanges.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "link/link_state.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using sim::Reply;
using testing::Line;
using testing::SimulatedDisplay;

// The eight threads rotate through three behaviours by i % 3: threads 0, 3 and 6 are acknowledged,
// 1, 4 and 7 refused twice, 2 and 5 answered with a stray byte. Scripts, expected diagnoses and
// trace counts must keep that order.
TEST(ExchangeThreads, EachThreadWithItsOwnRecordAndDisplay) {
    constexpr int kThreads = 8;
    constexpr int kExchanges = 5;
    const sim::Script scripts[] = {
        {}, {{}, {{Reply::Nak}, {Reply::Nak}}}, {{Reply::Byte, 'A'}, {}}};
    const Diagnosis expected[] = {Diagnosis::Acknowledged, Diagnosis::BlockRefusedTwice,
                                  Diagnosis::OtherByteToEnq};
    struct Outcome {
        int wrongDiagnosis = 0;
        int wrongLine = 0;
        int traced = 0;
        std::size_t accepted = 0;
    };
    // Sized before any thread starts, so the references taken below stay valid. Each thread writes
    // only its own element, which is why no lock is needed.
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value because the loop goes on changing it; the rest outlives the
        // threads, which are joined below.
        threads.emplace_back([&, i] {
            SimulatedDisplay display(scripts[i % 3]);
            // An early return leaves `traced` at 0, which fails the count checked at the end.
            if (!display.Started()) return;
            const std::string payload = "81," + std::to_string(100 + i);
            const auto line = i % 3 == 0   ? Line(payload).Enq().Block().Eot().Bytes()
                              : i % 3 == 1 ? Line(payload).Enq().Block().Block().Eot().Bytes()
                                           : Line(payload).Enq().Eot().Bytes();
            LinkState link = testing::LinkTo(display.DevicePath(), payload);
            Outcome& o = outcomes[i];
            link.trace = [&o](TraceItem, const std::uint8_t*, std::size_t) { ++o.traced; };
            for (int k = 0; k < kExchanges; ++k) {
                // Without this, the wait could be satisfied by the previous round's EOT, and bytes
                // and accepted blocks would pile up.
                display.Clear();
                SendTrame(link);
                if (link.diagnosis != expected[i % 3]) ++o.wrongDiagnosis;
                if (!display.WaitForEot(std::chrono::seconds(5)) || display.ReceivedBytes() != line)
                    ++o.wrongLine;
                o.accepted += display.Accepted().size();
            }
        });
    }
    // Joining first makes the threads' counts visible here and final.
    for (auto& t : threads) t.join();
    // ENQ, its reply, EOT; and block, BCC, reply once or twice.
    const int traces[] = {3 + 3, 3 + 2 * 3, 3};
    // Over five exchanges the traces come to 30, 45 or 15 items, depending on the behaviour.
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(outcomes[i].wrongDiagnosis, 0) << "thread " << i;
        EXPECT_EQ(outcomes[i].wrongLine, 0) << "thread " << i;
        EXPECT_EQ(outcomes[i].traced, kExchanges * traces[i % 3]) << "thread " << i;
        EXPECT_EQ(outcomes[i].accepted, i % 3 == 0 ? std::size_t{kExchanges} : 0u)
            << "thread " << i;
    }
}

}  // namespace
}  // namespace totem
