// totem-agent itself on a real broker: killed in the middle of an exchange and
// started again, its journal and what it reports agree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "agent/journal.h"
#include "broker.h"
#include "fleet/messages.h"
#include "fleet/topics.h"
#include "tests/sim_fixture.h"

namespace totem::testing {
namespace {

using namespace totem::fleet;

class AgentProcess {
public:
    AgentProcess(const Broker& broker, const std::string& station, const std::string& device)
        : dir_(broker.Dir() + "/" + station) {
        std::filesystem::create_directories(dir_);
        WriteFile(dir_ + "/agent.toml",
                  "listen = \"127.0.0.1:0\"\nstate_dir = \"" + dir_ +
                      "\"\nrefresh_minutes = 0\n[[display]]\nid = \"totem\"\nport = \"" + device +
                      "\"\n[mqtt]\nurl = \"" + broker.Url() + "\"\nstation = \"" + station +
                      "\"\nusername = \"" + station + "\"\npassword_file = \"" +
                      broker.PasswordFile(station) + "\"\n",
                  0644);
    }
    void Start() { child_ = Child({TOTEM_AGENT, "--config", dir_ + "/agent.toml"}, Log()); }
    Child& Process() { return child_; }
    std::string Log() const { return dir_ + "/agent.log"; }
    std::string JournalPath() const { return dir_ + "/" + agent::kJournalFile; }

private:
    std::string dir_;
    Child child_;
};

TEST(AgentOnBroker, KilledMidExchangeAndRestartedItsJournalAndReportAgree) {
    Broker broker({"st-a"});
    // The display takes its time over the block, so the agent dies while it
    // waits for the answer.
    sim::Script slow;
    slow.toBlocks = {{sim::Reply::Normal, 0, 250}};
    SimulatedDisplay display(slow);
    AgentProcess agent(broker, "st-a", display.DevicePath());
    RecordingClient office(broker.Settings(kHeadOffice), "office",
                           {kAllStatusFilter, kAllReportedFilter});
    agent.Start();
    ASSERT_TRUE(office.WaitFor(StatusTopic("st-a"), "online")) << ReadFile(agent.Log());

    const PriceTexts prices{"1,899", "", "", "1,659", "", ""};
    ASSERT_TRUE(office.Client().Publish(DesiredTopic("st-a", "totem"),
                                        DesiredJson({"v1", prices, {}, false}), true));
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& b : display.Received())
            if (b.byte == STX) return true;
        return false;
    })) << ReadFile(agent.Log());
    agent.Process().Stop(SIGKILL);
    // The broker says so for it: its last will.
    ASSERT_TRUE(office.WaitFor(StatusTopic("st-a"), "offline"));

    agent.Start();
    ASSERT_TRUE(WaitUntil([&] {
        const auto all = office.PayloadsOn(ReportedTopic("st-a", "totem"));
        const auto r = all.empty() ? std::nullopt : ParseReported(all.back());
        return r && r->version == "v1" && r->state == "applied";
    })) << ReadFile(agent.Log());
    const auto report = *ParseReported(office.PayloadsOn(ReportedTopic("st-a", "totem")).back());
    EXPECT_EQ(report.shown, prices);

    std::string error;
    auto journal = agent::Journal::Open(agent.JournalPath(), &error);
    ASSERT_TRUE(journal) << error;
    const auto set = journal->SetWithVersion("totem", agent::Origin::Mqtt, "v1");
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->state, agent::SetState::Applied);
    agent::UtcMs ackAt = 0;
    const auto applied = journal->LastApplied("totem", &ackAt);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->id, set->id);
    EXPECT_EQ(report.shownAt, agent::FormatUtc(ackAt));
    // Whatever the display made of the block the agent died on, it shows v1.
    ASSERT_FALSE(display.Accepted().empty());
    EXPECT_EQ(display.Accepted().back(), ComposePayload(prices));

    // A clean stop says offline itself.
    EXPECT_EQ(WEXITSTATUS(agent.Process().Stop(SIGTERM)), 0);
    EXPECT_EQ(office.PayloadsOn(StatusTopic("st-a")).back(), "offline");
}

}  // namespace
}  // namespace totem::testing
