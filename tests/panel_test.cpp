// The panel's two commands, between the dialog's pull and push.
#include "app/panel.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace totem {
namespace {

using testing::PortsHome;
using testing::SimulatedDisplay;

// A panel started as the dialog starts it, with com1 on a simulated display.
class PanelOnDisplay : public ::testing::Test {
protected:
    explicit PanelOnDisplay(sim::Script script = {}) : display_(std::move(script)) {
        // Without this link com1 would resolve to /dev/ttyS0, a real port of the machine, instead
        // of the simulated display.
        home_.Link("com1", display_.DevicePath());
        panel_.PanelStart();
    }
    // An ASSERT needs a function it can return from, which a constructor is not. A failure here
    // also keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(display_.Started()); }

    PortsHome home_;
    SimulatedDisplay display_;
    // Declared ahead of panel_, which is built on it. The two stay tied: the tests read here the
    // port and the result that the panel's commands leave.
    LinkState link_;
    TotemPanel panel_{link_};
};

TEST(Panel, StartsWithTheTestPricesOnCom1At1200) {
    LinkState link;
    TotemPanel panel(link);
    EXPECT_EQ(panel.m_port, "");
    EXPECT_EQ(panel.m_status, "--");
    // Filled in beforehand so that the empty string checked below can only come from PanelStart.
    panel.m_trame = "left over";
    panel.PanelStart();
    EXPECT_EQ(panel.m_port, "com1");
    EXPECT_EQ(panel.m_trame, "");
    EXPECT_EQ(panel.m_status, "--");
    EXPECT_EQ((PriceTexts{panel.m_sp98, panel.m_sp95, panel.m_super, panel.m_go, panel.m_gpl,
                          panel.m_goFroid}),
              (PriceTexts{"1,111", "2,222", "3,333", "4,444", "5,555", "6,666"}));
    EXPECT_EQ(link.portName, "com1");
    EXPECT_EQ(link.baudRate, 1200u);
}

TEST_F(PanelOnDisplay, AffichageSendsThePricesAndShowsOk) {
    panel_.m_trame = "typed by hand";  // never part of a payload, replaced
    panel_.Affichage();
    // One digit then the price, for each product in turn: 8 and 1,111, 7 and 2,222, 1 and 3,333, 3
    // and 4,444, 6 and 5,555, 9 and 6,666. That makes six times 6 characters, 36 in all.
    EXPECT_EQ(panel_.m_trame, "81,11172,22213,33334,44465,55596,666");
    EXPECT_EQ(panel_.m_status, "OK");
    ASSERT_TRUE(display_.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display_.Accepted(), std::vector<std::string>{panel_.m_trame});
}

TEST_F(PanelOnDisplay, EmptyPricesStillRunATransmission) {
    // A product without a price adds nothing to the payload, not even its digit, so six empty
    // prices compose an empty one. The exchange still runs in full, with an empty block.
    panel_.m_sp98 = panel_.m_sp95 = panel_.m_super = panel_.m_go = panel_.m_gpl = panel_.m_goFroid =
        "";
    panel_.Affichage();
    EXPECT_EQ(panel_.m_trame, "");
    EXPECT_EQ(panel_.m_status, "OK");
    ASSERT_TRUE(display_.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display_.ReceivedBytes(), testing::Line("").Enq().Block().Eot().Bytes());
}

TEST_F(PanelOnDisplay, ATypedPortIsOnlyWhereChangeComStarts) {
    panel_.m_port = "com5";
    panel_.Affichage();
    EXPECT_EQ(panel_.m_status, "OK");  // sent on com1, chosen before
    EXPECT_EQ(panel_.m_port, "com5");
    EXPECT_EQ(display_.Accepted().size(), 1u);
    // ChangeCom steps from the text in m_port, so com5 gives com6, and only then does the link
    // follow. Until here the link kept the com1 set by PanelStart.
    panel_.ChangeCom();
    EXPECT_EQ(panel_.m_port, "com6");
    EXPECT_EQ(link_.portName, "com6");
}

TEST_F(PanelOnDisplay, RefusedPayloadShowsKoAndSendsNothing) {
    panel_.m_goFroid = std::string(40, '6');
    panel_.Affichage();
    EXPECT_EQ(panel_.m_status, "ko");
    EXPECT_EQ(link_.result, SendResult::PayloadRefused);
    // The five other products keep their 30 characters, and the last one takes its digit plus 40
    // sixes: 71 in all.
    EXPECT_EQ(panel_.m_trame.size(), 36u - 6 + 41);  // what was composed is still shown
    // The next AFFICHAGE goes out, and alone.
    panel_.m_goFroid = "6,666";
    panel_.Affichage();
    EXPECT_EQ(panel_.m_status, "OK");
    ASSERT_TRUE(display_.WaitForEot(std::chrono::seconds(2)));
    // The display was not cleared in between, so exactly one exchange here also proves that the
    // refused payload put no byte on the line.
    EXPECT_EQ(display_.ReceivedBytes(), testing::Line(panel_.m_trame).Enq().Block().Eot().Bytes());
}

class PanelWithSilentDisplay : public PanelOnDisplay {
protected:
    PanelWithSilentDisplay() : PanelOnDisplay({{sim::Reply::Silence}, {}}) {}
};

TEST_F(PanelWithSilentDisplay, NoAnswerShowsKoAndKeepsThePayload) {
    panel_.Affichage();
    EXPECT_EQ(panel_.m_status, "ko");
    EXPECT_EQ(panel_.m_trame, "81,11172,22213,33334,44465,55596,666");
}

TEST(PanelChangeCom, StepsThroughTwelvePortsAndBack) {
    LinkState link;
    TotemPanel panel(link);
    panel.PanelStart();
    std::vector<std::string> seen;
    for (int i = 0; i < 12; ++i) {
        // PanelStart left com1, so the first step gives com2 and the twelfth wraps from com12 back
        // to com1.
        panel.ChangeCom();
        seen.push_back(panel.m_port);
        EXPECT_EQ(link.portName, panel.m_port);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"com2", "com3", "com4", "com5", "com6", "com7",
                                              "com8", "com9", "com10", "com11", "com12", "com1"}));
    // Only the exact lower-case names are stepped from. Another spelling, a trailing space or a
    // number out of range starts again at com1.
    for (const char* other : {"COM3", "", "com13", "com1 ", "com0", "/dev/ttyUSB0"})
        EXPECT_EQ(TotemPanel::NextPort(other), "com1") << other;
}

}  // namespace
}  // namespace totem
