// Stations on a real broker, each a totem-agent with a simulated display,
// driven by totem-fleet or by head office's own messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/utc_time.h"
#include "station_fixture.h"
#include "tests/declaration/feed_files.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

using namespace wire;

using namespace totem::fleet;

// Only builds the command line; RunProgram runs it to its end, while Child runs it beside the
// test.
std::vector<std::string> Fleet(const Broker& broker, const std::vector<std::string>& args) {
    return FleetCommand(broker, TOTEM_FLEET, args);
}

// The latest report of a display, as head office sees it.
class Reports {
public:
    // Returns once connected, so the broker must be up before one is made.
    explicit Reports(Broker& broker)
        : client_(broker.Settings(kHeadOffice), "office-test", {kAllReportedFilter}) {
        EXPECT_TRUE(client_.WaitConnected());
    }
    // Empty both when nothing has arrived and when the last payload does not parse, so callers
    // poll it or check it before dereferencing.
    std::optional<Reported> Latest(const std::string& station) {
        const auto all = client_.PayloadsOn(ReportedTopic(station, "totem"));
        if (all.empty()) return std::nullopt;
        return ParseReported(all.back());
    }
    // Looks at the latest report only, so a state that is soon replaced can be missed between two
    // looks: wait for states that last. The version must match too, or the previous set's
    // "applied" would pass for the new one's.
    bool WaitState(const std::string& station, const std::string& version,
                   const std::string& state) {
        return WaitUntil([&] {
            const auto r = Latest(station);
            return r && r->version == version && r->state == SetStateOrUnknown(state);
        });
    }
    // Publishes under head office's account, on the connection that also receives the reports.
    MqttClient& Client() { return client_.Client(); }

private:
    RecordingClient client_;
};

// SP98 is in the first place and GO in the fourth; empty places are prices not given. It is the
// payload expected on the line for the push of SP98 1,899 and GO 1,659 that several tests make.
const std::string kPayload = ComposePayload({"1,899", "", "", "1,659", "", ""});

// What the status table says of a station: its row, blanks folded.
std::string StatusRow(const Broker& broker, const std::string& station) {
    // An EXPECT, because gtest's ASSERT macros can only be used in functions that return void. On
    // failure the row is taken from whatever was printed, and the error text is in the message.
    std::string out, err;
    EXPECT_EQ(RunProgram(Fleet(broker, {"status", "--utc"}), &out, &err), 0) << err;
    return TableRow(out, station);
}

// Follows one push through each place it leaves a trace: the command's table, the simulated
// display, the station's journal and the report on the broker.
TEST(StationOnBroker, PushToSeveralStationsIsConfirmedByEach) {
    Broker broker({"st-a", "st-b", "st-c"});
    // Declared after the broker, so the agents are stopped before it goes.
    AgentStation a(broker, "st-a"), b(broker, "st-b"), c(broker, "st-c");
    Reports reports(broker);
    for (const char* s : {"st-a", "st-b", "st-c"})
        ASSERT_TRUE(WaitUntil([&] { return reports.Latest(s).has_value(); })) << s;

    std::string out, err;
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--sp98", "1,899", "--go", "1,659"}), &out,
                         &err),
              0)
        << out << err;
    for (AgentStation* s : {&a, &b, &c}) {
        EXPECT_EQ(TableRow(out, s->Name()),
                  s->Name() + " appliqué SP98 1,899 GO 1,659 l'afficheur a accepté les prix")
            << out;
        // Comparing with a list of one entry checks the count as well as the content: a set sent
        // twice would fail.
        EXPECT_EQ(s->Display().Accepted(), std::vector<std::string>{kPayload}) << s->Name();
        const auto shown = s->Journal()->LastApplied("totem");
        ASSERT_TRUE(shown.has_value()) << s->Name();
        EXPECT_EQ(shown->set.origin, wire::Origin::Mqtt);
        // Head office holds a copy of each station's journal head.
        EXPECT_TRUE(WaitUntil([&] {
            // The report and the journal are both read again at each try, so a report that is an
            // entry behind the journal only costs another turn.
            const auto r = reports.Latest(s->Name());
            return r && r->journal && r->journal->head == s->Journal()->ChainHead().hash &&
                   r->journal->intact && r->journal->key.size() == 64;
        })) << s->Name();
    }
}

// Each report carries the declared prices the station's watch last compared
// the sign with, and where the sign stands among the competitors around.
TEST(StationOnBroker, ReportsCarryTheDeclaredPricesAndTheMarket) {
    Broker broker({"st-a"});
    const std::string feed = broker.Dir() + "/instantane.zip";
    // Written before the agent starts, since the agent's settings name it as their source. The
    // station is 75001001, declaring Gazole at 1.659; 75001002, at 1.639, is the one competitor
    // expected, so its price is also the median.
    declaration::testing::WriteZip(
        feed, {{"PrixCarburants_instantane.xml",
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<pdv_liste>\n"
                "<pdv id=\"75001001\" latitude=\"4886000\" longitude=\"234000\" cp=\"75001\" "
                "pop=\"A\"><prix nom=\"Gazole\" id=\"1\" "
                "maj=\"2026-12-01 07:30:00\" valeur=\"1.659\"/></pdv>\n"
                "<pdv id=\"75001002\" latitude=\"4886100\" longitude=\"234000\" cp=\"75001\" "
                "pop=\"A\"><prix nom=\"Gazole\" id=\"1\" "
                "maj=\"2026-12-01 07:30:00\" valeur=\"1.639\"/></pdv>\n</pdv_liste>\n"}});
    AgentStation a(broker, "st-a", {}, {}, {}, {},
                   "[declaration]\npdv_id = \"75001001\"\nsource = \"" + feed +
                       "\"\n[competitors]\nradius_km = 5\n");
    Reports reports(broker);
    // A report made after the feed's first reading: the set's.
    ASSERT_TRUE(reports.Client().Publish(
        DesiredTopic("st-a", "totem"),
        DesiredJson({"v1", wire::NameGiven({"1,899", "", "", "1,669"}), {}, false}), true));
    ASSERT_TRUE(reports.WaitState("st-a", "v1", "applied"));
    // Applied alone is not enough: the wait goes on until one report holds the declaration and the
    // market together. Prices there are in thousandths: the median is 1639, and the sign's 1,669
    // less 1,639 gives the gap of 30. The declared 1,659 would have given 20, so the gap is
    // measured from the sign.
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = reports.Latest("st-a");
        return r && r->declarationCheckedAt && r->declaration &&
               std::any_of(
                   r->declaration->begin(), r->declaration->end(),
                   [](const auto& d) { return d.fuel == "Gazole" && d.declared == "1,659"; }) &&
               r->market.size() == 1 && r->market[0].product == 3 && r->market[0].median == 1639 &&
               r->market[0].gap == 30;
    })) << (reports.Latest("st-a") ? ReportedJson(*reports.Latest("st-a")) : "no report");
}

TEST(StationOnBroker, AMalformedDesiredSetIsRejectedWithItsReasonAndNeverSent) {
    Broker broker({"st-a"});
    AgentStation a(broker, "st-a");
    Reports reports(broker);
    const std::string topic = DesiredTopic("st-a", "totem");
    struct Case {
        const char* payload;
        const char* version;  // as the report names it
        const char* inMessage;
    };
    // The first payload is cut short, so no version can be read from it and its report carries an
    // empty one. The others are complete JSON with one fault each, and their version comes back in
    // the report.
    const Case cases[] = {
        {"{\"version\":\"v1\",", "", "JSON"},
        {R"({"version":"v2","prices":{"sp98":"1,899"},"colour":"red"})", "v2", "colour"},
        {R"({"version":"v3","prices":{"sp98":1.899}})", "v3", "sp98"},
        {R"({"version":"v4","prices":{"sp98":"1,899"},"at":"demain"})", "v4", "RFC 3339"},
        {R"({"version":"v5","prices":{"sp98":"1.899"}})", "v5", "SP98"},  // the display's check
        {R"({"version":"v6","prices":{"zz":"1,899"}})", "v6", "zz"},
        // The guard against typing errors: nothing shown yet, the band alone.
        {R"({"version":"v6b","prices":{"go":"7,915"}})", "v6b",
         "GO 7,915 € : hors de la plage plausible 0,500–3,500 €"},
    };
    // The payloads follow each other on one topic, so each wait checks the version and the reason
    // as well as the state; otherwise the rejection of the case before would satisfy it.
    for (const auto& c : cases) {
        ASSERT_TRUE(reports.Client().Publish(topic, c.payload, true));
        ASSERT_TRUE(WaitUntil([&] {
            const auto r = reports.Latest("st-a");
            return r && r->state == SetState::Rejected && r->version == c.version &&
                   r->message.find(c.inMessage) != std::string::npos;
        })) << c.payload;
    }
    // Shows that a run of refusals does not block a good set, and puts on the sign the GO price of
    // 1,659 that the next set is measured against.
    ASSERT_TRUE(reports.Client().Publish(
        topic, DesiredJson({"v7", wire::NameGiven({"1,899", "", "", "1,659"}), {}, false}), true));
    ASSERT_TRUE(reports.WaitState("st-a", "v7", "applied"));
    // Past the guard from what the sign shows now: refused with its reason,
    // until the desired set carries the confirmation.
    ASSERT_TRUE(reports.Client().Publish(
        topic, DesiredJson({"v8", wire::NameGiven({"", "", "", "1,859"}), {}, false}), true));
    // From 1,659 to 1,859 is 0,200 more, and 0,200 / 1,659 is 12,06 %, written as +12,1 %.
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = reports.Latest("st-a");
        return r && r->state == SetState::Rejected && r->version == "v8" &&
               r->message.find("GO 1,859 € : +12,1 % par rapport au prix affiché 1,659 €") !=
                   std::string::npos;
    }));
    // Nothing refused ever reached the line.
    EXPECT_EQ(a.Display().Accepted(), std::vector<std::string>{kPayload});
    // The same price as v8 under a new version, with the last field, the confirmation, now true.
    ASSERT_TRUE(reports.Client().Publish(
        topic, DesiredJson({"v9", wire::NameGiven({"", "", "", "1,859"}), {}, true}), true));
    ASSERT_TRUE(reports.WaitState("st-a", "v9", "applied"));
    // v9 gives GO alone, yet the payload also holds SP98 at 1,899: a price left empty in the set
    // keeps the value already on the sign.
    EXPECT_EQ(a.Display().Accepted().back(), "81,89931,859");
}

TEST(StationOnBroker, ANewerSetSupersedesAnOlderOneStillWaitingAndNoneIsSentTwice) {
    Broker broker({"st-a"});
    AgentStation a(broker, "st-a");
    Reports reports(broker);
    const std::string topic = DesiredTopic("st-a", "totem");
    // Far beyond the length of the test, so v1 cannot fall due and is still waiting when v2
    // arrives.
    const platform::Instant inAnHour = platform::SystemNow() + std::chrono::hours(1);
    ASSERT_TRUE(reports.Client().Publish(
        topic, DesiredJson({"v1", wire::NameGiven({"1,111"}), inAnHour, false}), true));
    ASSERT_TRUE(reports.WaitState("st-a", "v1", "pending"));
    const std::string v2 =
        DesiredJson({"v2", wire::NameGiven({"1,899", "", "", "1,659"}), {}, false});
    ASSERT_TRUE(reports.Client().Publish(topic, v2, true));
    ASSERT_TRUE(reports.WaitState("st-a", "v2", "applied"));
    // Read from the journal, because the display's latest report now speaks of v2.
    const auto v1 = a.Journal()->SetWithVersion("totem", wire::Origin::Mqtt, "v1");
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ(v1->state, wire::SetState::Cancelled);

    // The same version again, then the agent stopped and started with the
    // retained message still there: answered, not sent again.
    RecordingClient presence(broker.Settings(kHeadOffice), "presence", {kAllStatusFilter});
    ASSERT_TRUE(reports.Client().Publish(topic, v2, true));
    // Stop gives the wait status, where 0 means that the agent exited by itself with code 0.
    EXPECT_EQ(a.Stop(), 0);
    ASSERT_TRUE(presence.WaitFor(StatusTopic("st-a"), "offline"));
    a.Start();
    ASSERT_TRUE(reports.WaitState("st-a", "v2", "applied"));
    EXPECT_EQ(a.Display().Accepted(), std::vector<std::string>{kPayload});
}

// Replays a version that was applied and then replaced. The sign must follow the order in which
// sets were first taken, not the last message on the topic.
TEST(StationOnBroker, AnOlderVersionSeenAgainIsReportedSupersededAndTheSignKeepsTheNewer) {
    Broker broker({"st-a"});
    AgentStation a(broker, "st-a");
    Reports reports(broker);
    const std::string topic = DesiredTopic("st-a", "totem");
    const std::string r10 = DesiredJson({"r10", wire::NameGiven({"1,111"}), {}, false});
    // Twice the price: confirmed past the guard, as head office does.
    const std::string r11 = DesiredJson({"r11", wire::NameGiven({"2,222"}), {}, true});
    // Each set must be applied before the next is published; otherwise r11 could cancel r10 while
    // it waits, and there would be no older applied version to replay.
    ASSERT_TRUE(reports.Client().Publish(topic, r10, true));
    ASSERT_TRUE(reports.WaitState("st-a", "r10", "applied"));
    ASSERT_TRUE(reports.Client().Publish(topic, r11, true));
    ASSERT_TRUE(reports.WaitState("st-a", "r11", "applied"));
    // r10 replayed: the sign keeps r11, and the report says so.
    ASSERT_TRUE(reports.Client().Publish(topic, r10, true));
    ASSERT_TRUE(reports.WaitState("st-a", "r10", "superseded")) << ReadFile(a.Log());
    const Reported r = *reports.Latest("st-a");
    EXPECT_EQ(r.shownVersion, "r11");
    EXPECT_EQ(r.shown, (PriceTexts{"2,222"}));
    // Two payloads for three publications: the replay put nothing on the line.
    EXPECT_EQ(a.Display().Accepted(),
              (std::vector<std::string>{ComposePayload({"1,111"}), ComposePayload({"2,222"})}));
    // rfind with position 0 tests a prefix, so the rest of the row, with its changing times, is
    // left out. The station counts as "écart" because head office now asks for r10 while the sign
    // shows r11.
    EXPECT_EQ(StatusRow(broker, "st-a").rfind("st-a en ligne totem écart SP98 2,222", 0), 0u);
}

// Head office's price is applied at both stations, then st-a's is changed through its own API.
// Only st-a may be listed as drifting.
TEST(StationOnBroker, ALocalChangeAfterHeadOfficesSetIsListedFirstAsADrift) {
    Broker broker({"st-a", "st-b"});
    AgentStation a(broker, "st-a"), b(broker, "st-b");
    Reports reports(broker);
    for (const char* s : {"st-a", "st-b"})
        ASSERT_TRUE(WaitUntil([&] { return reports.Latest(s).has_value(); })) << s;
    std::string out, err;
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--sp98", "1,939"}), &out, &err), 0)
        << out << err;
    // The port is chosen when the agent starts, and HttpPort gives 0 until the ready file names
    // it.
    ASSERT_TRUE(WaitUntil([&] { return a.HttpPort() != 0; }));
    const std::string response =
        HttpRequest(a.HttpPort(), "POST", "/api/v1/displays/totem/price-sets",
                    R"({"prices":{"sp98":"1,959"}})");
    ASSERT_EQ(response.rfind("HTTP/1.1 201", 0), 0u) << response;
    // The status command is run after this wait because it should find the local change already
    // reported, with its origin.
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = reports.Latest("st-a");
        return r && r->state == SetState::Superseded && r->shownOrigin == Origin::Api;
    })) << ReadFile(a.Log());

    ASSERT_EQ(RunProgram(Fleet(broker, {"status", "--utc"}), &out, &err), 0) << err;
    const std::string row = TableRow(out, "st-a");
    EXPECT_EQ(row.rfind("st-a en ligne totem écart SP98 1,959 ", 0), 0u) << out;
    // Looks for the words around the times instead of the whole row, as the times differ from run
    // to run.
    EXPECT_NE(row.find(" UTC changement local (API de la station) le "), std::string::npos) << row;
    EXPECT_LT(out.find("st-a"), out.find("st-b")) << out;
    EXPECT_EQ(TableRow(out, "st-b").rfind("st-b en ligne totem à jour SP98 1,939", 0), 0u) << out;
    ASSERT_EQ(RunProgram(Fleet(broker, {"status", "--json"}), &out, &err), 0) << err;
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc[0]["station"], "st-a");
    EXPECT_EQ(doc[0]["displays"][0]["state"], "drift");
    EXPECT_FALSE(doc[0]["displays"][0]["shows_desired"]);
    EXPECT_EQ(doc[0]["displays"][0]["reported"]["shown_origin"], "api");
}

// Stops st-b after both displays have reported, pushes while it is away, then starts it again
// without a second push.
TEST(StationOnBroker, AStationOfflineDuringThePushAppliesTheSetWhenItComesBack) {
    Broker broker({"st-a", "st-b"});
    AgentStation a(broker, "st-a"), b(broker, "st-b");
    Reports reports(broker);
    RecordingClient presence(broker.Settings(kHeadOffice), "presence", {kAllStatusFilter});
    ASSERT_TRUE(presence.WaitFor(StatusTopic("st-a"), "online"));
    ASSERT_TRUE(presence.WaitFor(StatusTopic("st-b"), "online"));
    // Online is not yet known: push --all aims at the stations whose display
    // has reported, so st-b's report must be on the broker before it goes.
    for (const char* s : {"st-a", "st-b"})
        ASSERT_TRUE(WaitUntil([&] { return reports.Latest(s).has_value(); })) << s;
    EXPECT_EQ(b.Stop(), 0);
    // The push must find st-b already marked offline, or its row would not say so.
    ASSERT_TRUE(presence.WaitFor(StatusTopic("st-b"), "offline"));

    // st-b being away, the push waits its whole time: long enough for a real
    // agent on a loaded machine, under instrumentation too, to apply the set.
    std::string out, err;
    // Status 1, not 0, because one of the stations aimed at did not confirm within the 20 seconds.
    EXPECT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--sp98", "1,899", "--go", "1,659",
                                        "--wait", "20"}),
                         &out, &err),
              1)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a").rfind("st-a appliqué", 0), 0u) << out;
    EXPECT_EQ(TableRow(out, "st-b"), "st-b hors ligne - la station recevra les prix à son retour")
        << out;
    EXPECT_TRUE(b.Display().Accepted().empty());

    // Nothing is published again after this: st-b gets the set from what the broker kept for it.
    b.Start();
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = reports.Latest("st-b");
        // The push chose the version, so the test does not know it beforehand and takes it from
        // st-a's report.
        return r && r->state == SetState::Applied && r->version == reports.Latest("st-a")->version;
    }));
    EXPECT_EQ(b.Display().Accepted(), std::vector<std::string>{kPayload});
    EXPECT_EQ(RunProgram(Fleet(broker, {"status"}), &out, &err), 0) << err;
    EXPECT_EQ(TableRow(out, "st-b").rfind("st-b en ligne totem", 0), 0u) << out;
}

// The push, the broker and three agents are separate processes. Only the broker is killed; the
// push and the agents must reconnect on their own, without a set being sent twice.
TEST(StationOnBroker, TheBrokerKilledDuringAPushEveryStationEndsAppliedOnce) {
    Broker broker({"st-a", "st-b", "st-c"});
    // Slow displays, so that the broker goes while the exchanges are on.
    sim::Script slow;
    slow.toEnq.delayMs = 150;
    slow.toBlocks = {{sim::Reply::Normal, 0, 150}};
    AgentStation a(broker, "st-a", slow), b(broker, "st-b", slow), c(broker, "st-c", slow);
    {
        // In a scope of its own, so that this client is closed before the broker is killed.
        Reports reports(broker);
        for (const char* s : {"st-a", "st-b", "st-c"})
            ASSERT_TRUE(WaitUntil([&] { return reports.Latest(s).has_value(); })) << s;
    }
    const std::string out = broker.Dir() + "/push.out";
    // Run as a child so that the test can go on and kill the broker while the push waits for its
    // answers.
    Child push(Fleet(broker, {"push", "--all", "--sp98", "1,899", "--go", "1,659", "--wait", "60"}),
               out);
    // The first byte on one of the three lines shows that the set has passed the broker and an
    // exchange has begun.
    ASSERT_TRUE(WaitUntil([&] {
        return !a.Display().Received().empty() || !b.Display().Received().empty() ||
               !c.Display().Received().empty();
    }));
    broker.Kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a real outage, however short
    broker.Start();
    // Longer than the push's own wait of 60 seconds, so the push has time to give up and print its
    // result first.
    const int status = push.Wait(std::chrono::seconds(90));
    // An exit code can be read only from a process that exited by itself, so this comes before
    // WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status)) << ReadFile(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out);
    for (AgentStation* s : {&a, &b, &c})
        EXPECT_EQ(s->Display().Accepted(), std::vector<std::string>{kPayload}) << s->Name();
}

TEST(StationOnBroker, WithTheBrokerAwayTheStationGoesOnAndReportsWhenItComesBack) {
    Broker broker({"st-a"});
    // Killed before the agent starts, so the station has had no connection at all when it takes
    // its first price.
    broker.Kill();
    AgentStation a(broker, "st-a");
    ASSERT_TRUE(WaitUntil([&] { return a.HttpPort() != 0; })) << ReadFile(a.Log());

    // The local API takes a set while the broker is away.
    const std::string response =
        HttpRequest(a.HttpPort(), "POST", "/api/v1/displays/totem/price-sets",
                    R"({"prices":{"sp98":"1,899","go":"1,659"}})");
    ASSERT_EQ(response.rfind("HTTP/1.1 201", 0), 0u) << response;
    // The price reaches the sign with no broker running: the local path does not wait for MQTT.
    ASSERT_TRUE(WaitUntil([&] { return a.Display().Accepted() == std::vector{kPayload}; }));

    // Back: the station says it is there and what its sign shows.
    broker.Start();
    // Made only now, as its constructor waits for a connection. The state expected is None, since
    // head office has asked for nothing, but the prices typed at the station are reported all the
    // same.
    Reports reports(broker);
    ASSERT_TRUE(WaitUntil([&] {
        const auto r = reports.Latest("st-a");
        return r && r->state == SetState::None &&
               r->shown == PriceTexts{"1,899", "", "", "1,659", "", ""};
    })) << ReadFile(a.Log());
    std::string out, err;
    // A push to this one station that exits with 0 shows that desired sets and reports both pass
    // again after the outage.
    EXPECT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-a", "--gpl", "0,999"}), &out, &err), 0)
        << out << err;
}

TEST(StationOnBroker, AnAgentKilledMidExchangeAndRestartedHasItsJournalAndReportAgree) {
    Broker broker({"st-a"});
    // The display takes its time over the block, so the agent dies while it
    // waits for the answer.
    sim::Script slow;
    slow.toBlocks = {{sim::Reply::Normal, 0, 250}};
    // Subscribed before the agent starts, so that it sees the whole sequence: online, the offline
    // of the will, and the offline of the clean stop.
    RecordingClient office(broker.Settings(kHeadOffice), "office",
                           {kAllStatusFilter, kAllReportedFilter});
    AgentStation a(broker, "st-a", slow);
    ASSERT_TRUE(office.WaitFor(StatusTopic("st-a"), "online")) << ReadFile(a.Log());

    const PriceTexts prices{"1,899", "", "", "1,659", "", ""};
    ASSERT_TRUE(office.Client().Publish(DesiredTopic("st-a", "totem"),
                                        DesiredJson({"v1", wire::NameGiven(prices), {}, false}),
                                        true));
    // STX is the start of the block, so once it has been received the agent is waiting for an
    // answer that takes 250 ms. Killing it in that time leaves v1 begun and not confirmed.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& b : a.Display().Received())
            if (b.byte == STX) return true;
        return false;
    })) << ReadFile(a.Log());
    // SIGKILL leaves the agent no chance to publish "offline" or to finish its journal entry.
    a.Kill();
    // The broker says so for it: its last will.
    ASSERT_TRUE(office.WaitFor(StatusTopic("st-a"), "offline"));

    // Starts on the same folder, so the agent finds the journal of the run that was killed. No set
    // is published again by the test.
    a.Start();
    Reports reports(broker);
    ASSERT_TRUE(reports.WaitState("st-a", "v1", "applied")) << ReadFile(a.Log());
    const Reported report = *reports.Latest("st-a");
    EXPECT_EQ(report.shown, prices);
    const auto journal = a.Journal();
    const auto set = journal->SetWithVersion("totem", wire::Origin::Mqtt, "v1");
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->state, wire::SetState::Applied);
    const auto applied = journal->LastApplied("totem");
    ASSERT_TRUE(applied.has_value());
    // The last applied set and the one found by version are the same journal entry, so v1 was
    // completed under its own id.
    EXPECT_EQ(applied->set.id, set->id);
    ASSERT_TRUE(report.shownAt);
    // Compared as text, offset included, so the report's time must be written at offset 0 to equal
    // the journal's UTC time.
    EXPECT_EQ(wire::FormatStationTime(*report.shownAt), platform::FormatUtc(applied->ackAt));
    // Whatever the display made of the block the agent died on, it shows v1.
    ASSERT_FALSE(a.Display().Accepted().empty());
    // Only the last payload is checked: the display may have accepted the first block too, so the
    // list can hold one entry or two.
    EXPECT_EQ(a.Display().Accepted().back(), ComposePayload(prices));

    // A clean stop says offline itself.
    EXPECT_EQ(WEXITSTATUS(a.Stop()), 0);
    // The will's "offline" is already among the payloads received, so the test looks at the last
    // one.
    ASSERT_TRUE(
        WaitUntil([&] { return office.PayloadsOn(StatusTopic("st-a")).back() == "offline"; }));
}

}  // namespace
}  // namespace totem::testing
