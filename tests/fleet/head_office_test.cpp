// totem-fleet against a real broker and stations played by the test: a
// station answers a desired set as the test scripts it, or not at all.
#include "fleet/head_office.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "broker.h"
#include "platform/utc_time.h"
#include "scripted_station.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {
namespace {

using namespace wire;

using namespace totem::fleet;
using namespace std::chrono_literals;

// A script of one step: answer "applied" without delay and with no error text.
const std::vector<Step> kApplies{{0ms, "applied", ""}};

// The arguments go after head office's own connection options, so a test can give --mqtt-url or
// --ca-file again and have its value used.
std::vector<std::string> Fleet(const Broker& broker, const std::vector<std::string>& args) {
    return FleetCommand(broker, TOTEM_FLEET, args);
}

// Four stations stand for the four ends of a push: applied, refused, silent and offline. One that
// does not apply is enough for exit code 1, yet the table still has a row for each, with the
// reason.
TEST(HeadOffice, PushWaitsForEachStationAndSaysWhoDidNotApply) {
    Broker broker({"st-a", "st-b", "st-c", "st-d"});
    ScriptedStation a(broker, "st-a", kApplies);
    ScriptedStation b(broker, "st-b",
                      {{0ms, "rejected", "SP98 : « 1.899 » n'a pas le format de l'afficheur"}});
    ScriptedStation c(broker, "st-c", {});  // online, never answers
    ScriptedStation d(broker, "st-d", kApplies);
    // The station connects first and only then goes offline: a push without --new is refused for a
    // station that has never reported.
    d.GoOffline();

    std::string out, err;
    // The wait is short because neither c nor d can answer, so this run lasts until the three
    // seconds are over.
    EXPECT_EQ(RunProgram(Fleet(broker, {"push", "--station", "st-a", "--station", "st-b",
                                        "--station", "st-c", "--station", "st-d", "--sp98", "1,899",
                                        "--go", "1,659", "--wait", "3"}),
                         &out, &err),
              1)
        << out << err;
    // Only the prices that were pushed are listed, so there is no GPL here.
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué SP98 1,899 GO 1,659") << out;
    EXPECT_EQ(TableRow(out, "st-b"),
              "st-b refusé - SP98 : « 1.899 » n'a pas le format de l'afficheur")
        << out;
    EXPECT_EQ(TableRow(out, "st-c"), "st-c sans réponse - pas de confirmation dans le délai")
        << out;
    EXPECT_EQ(TableRow(out, "st-d"), "st-d hors ligne - la station recevra les prix à son retour")
        << out;

    // The sets stay on the broker for a station that comes later, and the
    // status lists first those whose sign does not show them.
    EXPECT_EQ(RunProgram(Fleet(broker, {"status"}), &out, &err), 0) << err;
    // rfind with position 0 returns 0 only when the row starts with this text; what follows in the
    // row is left free.
    EXPECT_EQ(TableRow(out, "st-b").rfind("st-b en ligne totem refusé", 0), 0u) << out;
    EXPECT_EQ(TableRow(out, "st-d").rfind("st-d hors ligne totem hors ligne", 0), 0u) << out;
    EXPECT_EQ(TableRow(out, "st-a").rfind("st-a en ligne totem à jour SP98 1,899 GO 1,659", 0), 0u)
        << out;
    // Each name's first place in the output gives its row, so this checks the order refused,
    // offline, in step.
    EXPECT_LT(out.find("st-b"), out.find("st-d")) << out;
    EXPECT_LT(out.find("st-d"), out.find("st-a")) << out;
    EXPECT_EQ(RunProgram(Fleet(broker, {"status", "--json"}), &out, &err), 0) << err;
    // The JSON lists the stations in the same order as the table, so back() is st-a, the one in
    // step, and front() is the refused st-b.
    const auto doc = nlohmann::json::parse(out);
    ASSERT_EQ(doc.size(), 4u) << out;
    EXPECT_EQ(doc.back()["station"], "st-a");
    EXPECT_TRUE(doc.back()["in_step"]);
    EXPECT_EQ(doc.back()["presence"], "online");
    EXPECT_EQ(doc.back()["displays"][0]["state"], "in_step");
    EXPECT_TRUE(doc.back()["displays"][0]["shows_desired"]);
    EXPECT_EQ(doc.back()["displays"][0]["reported"]["shown"]["sp98"], "1,899");
    EXPECT_EQ(doc.front()["displays"][0]["state"], "rejected");
    EXPECT_FALSE(doc.front()["in_step"]);
    // One push gives all its stations the same version, whether they apply it or refuse it.
    EXPECT_EQ(doc.front()["displays"][0]["desired_version"],
              doc.back()["displays"][0]["desired_version"]);
}

// st-a fails at once and applies a second and a half later, well within its 20 s, so the push ends
// with 0 and the failure leaves no trace in the table. st-b has no second step: its 2 s run out
// and the same failure becomes the verdict, with exit code 1.
TEST(HeadOffice, AShortFailureIsRetriedAndOnlyCountsWhenTheWaitRunsOut) {
    Broker broker({"st-a", "st-b"});
    // The display misses the first exchange; the station tries again and
    // succeeds. st-b's display never answers.
    ScriptedStation a(broker, "st-a",
                      {{0ms, "failed", "l'afficheur ne répond pas"}, {1500ms, "applied", ""}});
    ScriptedStation b(broker, "st-b", {{0ms, "failed", "l'afficheur ne répond pas"}});
    std::string out, err;
    EXPECT_EQ(RunProgram(Fleet(broker, {"push", "--station", "st-a", "--gpl", "0,999", "--wait",
                                        "20", "--utc"}),
                         &out, &err),
              0)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué GPL 0,999") << out;
    // While it waited, it said the station was on it, and until when.
    EXPECT_NE(err.find("st-a : en cours (nouvel essai à "), std::string::npos) << err;
    // The hour of the next try changes from run to run, so the text before it and the text after
    // it are looked for apart. The "UTC" comes from --utc on the command line.
    EXPECT_NE(err.find(" UTC) : l'afficheur ne répond pas"), std::string::npos) << err;

    EXPECT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-b", "--gpl", "0,999", "--wait", "2"}),
                   &out, &err),
        1)
        << out << err;
    // The row ends with the hour of the next try, which cannot be known here, so only its
    // beginning is compared.
    EXPECT_EQ(
        TableRow(out, "st-b").rfind("st-b échec - l'afficheur ne répond pas ; nouvel essai à ", 0),
        0u)
        << out;
}

// With --all the targets are the stations that have reported the display, so no name is given and
// --new is not needed.
TEST(HeadOffice, PushAllReachesEveryKnownStationWithOneNewVersion) {
    Broker broker({"st-a", "st-b"});
    ScriptedStation a(broker, "st-a", kApplies);
    ScriptedStation b(broker, "st-b", kApplies);
    std::string out, err;
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--gpl", "0,999"}), &out, &err), 0)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué GPL 0,999") << out;
    EXPECT_EQ(TableRow(out, "st-b"), "st-b appliqué GPL 0,999") << out;
    // A second push is a new version: applied again, not taken for the first.
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--gpl", "1,009"}), &out, &err), 0)
        << out << err;
    EXPECT_EQ(TableRow(out, "st-a"), "st-a appliqué GPL 1,009") << out;
    // Two pushes, two sets: the second is neither dropped as a repeat nor is either one delivered
    // twice.
    EXPECT_EQ(a.DesiredSeen(), 2);
    // No station has such a display: refused, naming the ones there are.
    EXPECT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--display", "route", "--gpl", "1"}), &out,
                         &err),
              2);
    EXPECT_NE(err.find("aucune station n'a signalé d'afficheur « route » (afficheurs connus : "
                       "totem)"),
              std::string::npos)
        << err;
}

// Without head office, a push's version follows the newest sequence the
// broker holds for the stations it aims at, not the PC's clock: a
// far-future time-based version there does not outrank it.
TEST(HeadOffice, PushTakesItsSequenceFromTheBroker) {
    Broker broker({"st-a", "st-b"});
    ScriptedStation a(broker, "st-a", kApplies);
    ScriptedStation b(broker, "st-b", kApplies);
    RecordingClient other(broker.Settings(kHeadOffice), "autre-pc", {kAllDesiredFilter});
    ASSERT_TRUE(other.WaitConnected());
    other.Client().Publish(
        DesiredTopic("st-a", "totem"),
        R"({"version":"20301231T000000.000Z-0badc10c","prices":{"sp98":"1,700"}})", true);
    other.Client().Publish(DesiredTopic("st-b", "totem"),
                           R"({"version":"s000000000041-20270101T000000.000Z-00000000",)"
                           R"("prices":{"sp98":"1,700"}})",
                           true);
    // Another display's sequence is not this one's.
    other.Client().Publish(DesiredTopic("st-a", "route"),
                           R"({"version":"s000000000900-x","prices":{"sp98":"1,700"}})", true);
    ASSERT_TRUE(other.Client().WaitAcknowledged(5s));
    auto pushed = [&](const char* station) {
        const auto on = other.PayloadsOn(DesiredTopic(station, "totem"));
        return on.empty() ? std::string() : ParseDesired(on.back()).value_or(DesiredSet{}).version;
    };
    ASSERT_TRUE(WaitUntil([&] { return pushed("st-a") != "" && pushed("st-b") != ""; }));
    std::string out, err;
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--gpl", "0,999"}), &out, &err), 0)
        << out << err;
    ASSERT_TRUE(WaitUntil([&] { return VersionSequence(pushed("st-a")) == 42u; }))
        << pushed("st-a");
    EXPECT_EQ(pushed("st-b"), pushed("st-a"));
    // A push to st-a alone follows the one it just took.
    ASSERT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-a", "--gpl", "1,009"}), &out, &err), 0)
        << out << err;
    ASSERT_TRUE(WaitUntil([&] { return VersionSequence(pushed("st-a")) == 43u; }))
        << pushed("st-a");
}

// st-b has an account on this broker, but nobody plays the station, so it counts as unknown: the
// first message lists st-a alone. The test then follows st-b from its first push with --new until
// nothing of it is left.
TEST(HeadOffice, ANameNoStationReportedIsRefusedAndWhatIsLeftCanBeForgotten) {
    Broker broker({"st-a", "st-b"});
    ScriptedStation a(broker, "st-a", kApplies);
    std::string out, err;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    for (const auto& c :
         {Case{{"push", "--station", "st-0009", "--sp98", "1,899"},
               "station inconnue du courtier : st-0009 (stations connues : st-a) ; --new"},
          Case{{"push", "--station", "st-a", "--display", "route", "--sp98", "1,899"},
               "la station st-a n'a pas signalé d'afficheur « route » (ses afficheurs : totem)"}}) {
        // 2 says that the command itself was refused; 1 is for a push that went out and was not
        // applied everywhere.
        EXPECT_EQ(RunProgram(Fleet(broker, c.args), &out, &err), 2) << out << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // The second refused push named st-a itself, so a set sent before its display was checked
    // would have been counted here.
    EXPECT_EQ(a.DesiredSeen(), 0);

    // --new pushes to a station not seen yet, which then stays on the broker.
    EXPECT_EQ(RunProgram(Fleet(broker, {"push", "--station", "st-b", "--new", "--sp98", "1,899",
                                        "--wait", "1"}),
                         &out, &err),
              1)
        << out << err;
    // status ends with 0 although st-b's sign is not in step: it reports on the fleet and does not
    // judge it.
    EXPECT_EQ(RunProgram(Fleet(broker, {"status"}), &out, &err), 0) << err;
    // The question mark stands for the presence: st-b has never published a status, so it is
    // neither online nor offline.
    EXPECT_EQ(TableRow(out, "st-b").rfind("st-b ? totem sans réponse", 0), 0u) << out;

    // forget names each topic it clears. Comparing the whole output shows that the desired set was
    // all the broker held for st-b.
    EXPECT_EQ(RunProgram(Fleet(broker, {"forget", "--station", "st-b"}), &out, &err), 0) << err;
    EXPECT_EQ(out, "effacé : totem/v1/st-b/totem/desired\n");
    EXPECT_EQ(RunProgram(Fleet(broker, {"status"}), &out, &err), 0) << err;
    // "(absent)" is what TableRow gives for a station without a row. Forgetting it a second time
    // is then an error, not a success with nothing to do.
    EXPECT_EQ(TableRow(out, "st-b"), "(absent)") << out;
    EXPECT_EQ(RunProgram(Fleet(broker, {"forget", "--station", "st-b"}), &out, &err), 2);
    EXPECT_NE(err.find("rien à effacer pour st-b"), std::string::npos) << err;
    // A station still online would say it is there again at once.
    EXPECT_EQ(RunProgram(Fleet(broker, {"forget", "--station", "st-a"}), &out, &err), 2);
    EXPECT_NE(err.find("st-a est en ligne"), std::string::npos) << err;
}

TEST(HeadOffice, StatusAndPushSeeThousandsOfRetainedMessages) {
    Broker broker({"st-a", "st-b", "st-c"});
    ScriptedStation a(broker, "st-a", kApplies), b(broker, "st-b", kApplies),
        c(broker, "st-c", kApplies);
    // 1,700 more stations as the broker keeps them, each with a display
    // "caisse": presence, desired and report, 5,100 retained messages, far
    // past the broker's 1,000 queued messages per client. Loaded over ten
    // connections: the broker saves once per round of its loop, and takes
    // one message per connection in each.
    constexpr int kStations = 1700, kLoaders = 10;
    {
        Reported r;
        r.version = "v1";
        r.state = wire::SetState::Applied;
        r.shown = PriceTexts{"1,899"};
        r.shownVersion = "v1";
        r.shownOrigin = wire::Origin::Mqtt;
        const std::string report = ReportedJson(r);
        const std::string desired = DesiredJson({"v1", wire::NameGiven({"1,899"}), {}, false});
        std::vector<std::unique_ptr<RecordingClient>> loaders;
        for (int l = 0; l < kLoaders; ++l) {
            loaders.push_back(std::make_unique<RecordingClient>(broker.Settings(kHeadOffice),
                                                                "loader-" + std::to_string(l),
                                                                std::vector<std::string>{}));
            ASSERT_TRUE(loaders.back()->WaitConnected());
        }
        for (int i = 0; i < kStations; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "st-%04d", i);
            MqttClient& c = loaders[static_cast<std::size_t>(i % kLoaders)]->Client();
            ASSERT_TRUE(c.Publish(StatusTopic(name), "offline", true));
            ASSERT_TRUE(c.Publish(DesiredTopic(name, "caisse"), desired, true));
            ASSERT_TRUE(c.Publish(ReportedTopic(name, "caisse"), report, true));
        }
        for (auto& l : loaders) ASSERT_TRUE(l->Client().WaitAcknowledged(120s));
    }
    std::string out, err;
    ASSERT_EQ(RunProgram(Fleet(broker, {"status"}), &out, &err), 0) << err;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kStations + 3 + 1) << err;
    EXPECT_EQ(TableRow(out, "st-1699").rfind("st-1699 hors ligne caisse à jour", 0), 0u);
    ASSERT_EQ(RunProgram(Fleet(broker, {"status", "--json"}), &out, &err), 0) << err;
    EXPECT_EQ(nlohmann::json::parse(out).size(), static_cast<std::size_t>(kStations + 3));

    // push --all reads every station's report to find the displays "totem".
    ASSERT_EQ(RunProgram(Fleet(broker, {"push", "--all", "--sp98", "1,909"}), &out, &err), 0)
        << out << err;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 1) << out;
    EXPECT_EQ(TableRow(out, "st-c"), "st-c appliqué SP98 1,909") << out;
}

// Kill leaves the broker no time to save on its way out, so the set survives only if it was on
// disk by the time the push ended.
TEST(HeadOffice, APushOutlivesTheBrokerKilledRightAfterIt) {
    Broker broker({"st-a"});
    {
        // The station lives just long enough to be known to the broker, which lets the push do
        // without --new. Nobody is there to answer it, hence the exit code 1 after one second.
        ScriptedStation a(broker, "st-a", kApplies);
        a.GoOffline();
    }
    std::string out, err;
    EXPECT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-a", "--sp98", "1,899", "--wait", "1"}),
                   &out, &err),
        1)
        << out << err;
    broker.Kill();
    broker.Start();
    // This client connects after the restart, so the set it receives can only be the retained one
    // the broker read back from its persistence file.
    RecordingClient office(broker.Settings(kHeadOffice), "after", {kAllDesiredFilter});
    // No payload is given because the set carries a version made by the push, which the test
    // cannot know; the price is checked after parsing.
    ASSERT_TRUE(office.WaitFor(DesiredTopic("st-a", "totem")));
    const auto parsed = ParseDesired(office.PayloadsOn(DesiredTopic("st-a", "totem")).at(0));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->prices[0], "1,899");
}

// MQTT brokers drop an existing connection when another one of the same account takes its client
// id, so these runs succeed together only if each has an id of its own.
TEST(HeadOffice, SeveralRunsOfTheSameAccountAtOnceEachDoTheirWork) {
    Broker broker({"st-a"});
    ScriptedStation a(broker, "st-a", kApplies);
    std::vector<Child> runs;
    const std::string dir = broker.Dir();
    // Half of them on head office's local listener, half on its TLS one.
    const std::vector<std::string> tls{
        "--mqtt-url", "mqtts://127.0.0.1:" + std::to_string(broker.OfficeTlsPort()), "--ca-file",
        broker.CaFile()};
    // Two remainders cover the four pairings: 0 and 4 push on the local listener, 1 and 5 ask for
    // the status there, 2 and 6 push over TLS, 3 and 7 ask for the status over TLS.
    for (int i = 0; i < 8; ++i) {
        std::vector<std::string> args = i % 4 < 2 ? std::vector<std::string>{} : tls;
        if (i % 2 == 0) {
            // The four pushes carry 1,650, 1,652, 1,654 and 1,656 to the same station. Each new
            // set replaces the one before on the broker, yet every push must see its own version
            // applied to end with 0.
            args.insert(args.end(),
                        {"push", "--station", "st-a", "--go", "1,65" + std::to_string(i)});
        } else {
            args.push_back("status");
        }
        // The runs are waited for in a second loop so that they overlap; waiting here would run
        // them one after the other. Each writes to its own file, printed if that run fails.
        runs.emplace_back(Fleet(broker, args), dir + "/run" + std::to_string(i));
    }
    for (int i = 0; i < 8; ++i) {
        const int status = runs[i].Wait(60s);
        // The exit code has a meaning only when the program ended by itself, so WIFEXITED comes
        // first and a run killed by a signal fails too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << ReadFile(dir + "/run" + std::to_string(i));
    }
}

TEST(HeadOffice, SaysWhatTheBrokerAnswered) {
    Broker broker({"st-a"});
    ScriptedStation a(broker, "st-a", kApplies);
    std::string out, err;
    const std::string pw = broker.PasswordFile(kHeadOffice);
    ASSERT_EQ(::chmod(pw.c_str(), 0644), 0);
    EXPECT_EQ(
        RunProgram(Fleet(broker, {"push", "--station", "st-a", "--sp98", "1,899"}), &out, &err), 2);
    EXPECT_NE(err.find("chmod 600"), std::string::npos) << err;
    EXPECT_EQ(err.find("pw-siege"), std::string::npos) << err;
    ASSERT_EQ(::chmod(pw.c_str(), 0600), 0);

    const std::string tls = "mqtts://127.0.0.1:" + std::to_string(broker.OfficeTlsPort());
    // TLS files the client cannot read are a setting refused: nothing sent.
    EXPECT_EQ(RunProgram(Fleet(broker, {"--mqtt-url", tls, "--ca-file",
                                        broker.Dir() + "/absent.pem", "status"}),
                         &out, &err),
              2);
    EXPECT_NE(err.find("TLS : fichiers de certificat illisibles"), std::string::npos) << err;
    const std::string station = "mqtts://127.0.0.1:" + std::to_string(broker.StationPort());
    struct Case {
        std::vector<std::string> broker;  // options in place of head office's own
        const char* says;
        // A refusal is the answer: no waiting for the 30 s a broker that
        // cannot be reached gets to come back.
        bool atOnce = true;
    };
    const Case cases[] = {
        {{"--password-file", broker.PasswordFile("st-a")}, "refuse ce nom d'utilisateur ou ce mot"},
        // A station's account on the stations' listener: connected, but its
        // access list is not head office's.
        {{"--mqtt-url", station, "--ca-file", broker.CaFile(), "--username", "st-a",
          "--password-file", broker.PasswordFile("st-a")},
         "« st-a » n'est pas un compte du siège sur ce courtier (la liste d'accès le refuse)"},
        {{"--mqtt-url", tls, "--ca-file", "/etc/ssl/certs/ca-certificates.crt"},
         "n'est pas signé par une autorité de /etc/ssl/certs/ca-certificates.crt"},
        {{"--mqtt-url", "mqtts://localhost:" + std::to_string(broker.OfficeTlsPort()), "--ca-file",
          broker.CaFile()},
         "n'est pas au nom de « localhost »"},
        {{"--mqtt-url", "mqtt://127.0.0.1:" + std::to_string(FreeLoopbackPort())},
         "rien n'écoute sur ce port",
         false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = Fleet(broker, {});
        args.insert(args.end(), c.broker.begin(), c.broker.end());
        args.push_back("status");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunProgram(args, &out, &err), 3) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find("error occurred"), std::string::npos) << err;
        if (c.atOnce) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << err;
        }
    }
    // The right account over TLS is taken.
    std::vector<std::string> good =
        Fleet(broker, {"--mqtt-url", tls, "--ca-file", broker.CaFile(), "status"});
    EXPECT_EQ(RunProgram(good, &out, &err), 0) << err;
}

}  // namespace
}  // namespace totem::testing
