// Head office's reading of the fleet and of a push, fed with the messages a
// broker would deliver: what the sign shows against what head office wants.
#include "fleet/fleet_view.h"

#include <gtest/gtest.h>

namespace totem::fleet {
namespace {

using namespace wire;

// A report of `version` in `state`, with the sign showing head office's set
// `shownVersion` (or a local change when it is empty).
Reported MakeReport(const std::string& version, const std::string& state,
                    const std::string& shownVersion, const std::string& origin = "mqtt") {
    Reported r;
    r.version = version;
    r.state = SetStateOrUnknown(state);
    // Price and time are the same in every report, so cases can differ only in version, state,
    // shown version and origin.
    r.shown = PriceTexts{"1,899"};
    r.shownVersion = shownVersion;
    r.shownOrigin = OriginOrUnknown(origin);
    r.shownAt = wire::ParseStationTime("2026-12-22T05:00:00.000+01:00");
    return r;
}

// The same report as the text a station would publish, for the tests that go through Take; the
// sign table below passes the struct straight to AssessSign.
std::string Report(const std::string& version, const std::string& state,
                   const std::string& shownVersion = "", const std::string& origin = "mqtt") {
    return ReportedJson(MakeReport(version, state, shownVersion, origin));
}

std::string Desired(const std::string& version) {
    // The price is the one MakeReport shows, so a mismatch in these tests comes from the versions
    // or the state, not from the amounts.
    return DesiredJson({version, wire::NameGiven({"1,899"}), {}, false});
}

// A sign is in step only when the report answers the wanted version and the sign shows that same
// version. Wanting v2 with "applied" for v2 but v1 on the sign is therefore drift.
TEST(SignState, WhatTheSignShowsAgainstWhatHeadOfficeWants) {
    struct Case {
        const char* name;
        std::string desired;
        std::optional<Reported> report;
        // The payload of the station's status topic; empty stands for a station whose presence was
        // not heard.
        const char* presence;
        SignState state;
        // Whether the set's time has run out. It turns a failed exchange from pending into failed,
        // but leaves a set held for later pending.
        bool overdue = false;
    };
    // Presence matters only when the report does not answer the wanted version: with v1 reported
    // and v2 wanted, online gives no answer and offline gives offline. A station that already
    // applied v2 stays in step after it goes offline. Showing a newer version than the wanted one
    // is drift too, as in the replayed v1 case.
    const Case cases[] = {
        {"applied and shown", "v2", MakeReport("v2", "applied", "v2"), "online", SignState::InStep},
        {"shown, station now offline", "v2", MakeReport("v2", "applied", "v2"), "offline",
         SignState::InStep},
        {"a refresh of the set", "v2", MakeReport("v2", "applied", "v2", "refresh"), "online",
         SignState::InStep},
        // The faults this reading mends: "applied" said while the sign showed
        // something else.
        {"local change after it", "v2", MakeReport("v2", "superseded", "", "api"), "online",
         SignState::Drift},
        {"older version replayed", "v1", MakeReport("v1", "superseded", "v2"), "online",
         SignState::Drift},
        {"applied yet another shown", "v2", MakeReport("v2", "applied", "v1"), "online",
         SignState::Drift},
        {"cancelled", "v2", MakeReport("v2", "cancelled", "v1"), "online", SignState::Drift},
        {"refused", "v2", MakeReport("v2", "rejected", "v1"), "online", SignState::Rejected},
        {"retried", "v2", MakeReport("v2", "failed", "v1"), "online", SignState::Pending},
        {"retried past its time", "v2", MakeReport("v2", "failed", "v1"), "online",
         SignState::Failed, true},
        {"for later, past its time", "v2", MakeReport("v2", "pending", "v1"), "online",
         SignState::Pending, true},
        {"for later", "v2", MakeReport("v2", "pending", "v1"), "online", SignState::Pending},
        {"older answer, online", "v2", MakeReport("v1", "applied", "v1"), "online",
         SignState::NoAnswer},
        {"older answer, offline", "v2", MakeReport("v1", "applied", "v1"), "offline",
         SignState::Offline},
        {"never reported", "v2", std::nullopt, "", SignState::NoAnswer},
        {"nothing asked", "", MakeReport("", "none", "", "api"), "online", SignState::NoDesired},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssessSign(c.desired, c.report, wire::ParsePresence(c.presence), c.overdue),
                  c.state)
            << c.name;
}

// Keeps the order of the view, so that comparing the names checks the sorting as well.
std::vector<std::string> Names(const std::vector<StationView>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.station);
    return out;
}

TEST(FleetView, SignsThatDifferComeFirstThenWhatIsUnderWay) {
    FleetView view;
    for (const char* s : {"a", "b", "c", "d", "f"}) view.Take(StatusTopic(s), "online");
    view.Take(StatusTopic("e"), "offline");
    auto push = [&](const char* station, const std::string& report) {
        // Every station pushed to is asked for v2, so b's report on v1 is an answer to an older
        // set.
        view.Take(DesiredTopic(station, "totem"), Desired("v2"));
        if (!report.empty()) view.Take(ReportedTopic(station, "totem"), report);
    };
    push("a", Report("v2", "applied", "v2"));                               // in step
    push("b", Report("v1", "applied", "v1"));                               // not answered yet
    view.Take(ReportedTopic("c", "totem"), Report("", "none", "", "api"));  // never asked
    push("d", Report("v2", "rejected", "v1"));                              // refused
    push("e", Report("v2", "applied", "v2"));                               // offline, in step
    push("f", Report("v2", "superseded", "", "api"));                       // local change
    view.Take("totem/v1/a/status/extra", "online");                         // not ours: ignored

    const auto stations = view.Stations();
    // Drift (f), refusal (d), no answer yet (b), in step (a, then e by name), and last the station
    // nothing was asked of (c). Being offline does not move e up, since its sign already shows v2.
    EXPECT_EQ(Names(stations), (std::vector<std::string>{"f", "d", "b", "a", "e", "c"}));
    EXPECT_FALSE(StationInStep(stations[0]));
    // This is c: with nothing asked, there is nothing to differ from, so it counts as in step.
    EXPECT_TRUE(StationInStep(stations[5]));
    // Unlike Stations, this list goes by name whatever the state of the signs.
    EXPECT_EQ(view.KnownStations(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    // c counts although it was never asked anything: reporting the display is enough.
    EXPECT_EQ(view.StationsReporting("totem").size(), 6u);
    EXPECT_TRUE(view.StationsReporting("boutique").empty());
}

// In MQTT an empty retained payload clears the topic, so the view must drop what it held instead
// of trying to parse it.
TEST(FleetView, AClearedRetainedMessageIsForgotten) {
    FleetView view;
    view.Take(DesiredTopic("a", "totem"), Desired("v2"));
    view.Take(ReportedTopic("a", "totem"), Report("v1", "applied", "v1"));
    EXPECT_FALSE(StationInStep(view.Stations().at(0)));
    // A push to a station that never reported makes it known to nobody.
    EXPECT_TRUE(view.ReportedDisplays("z").empty());
    // With the desired set gone, the old v1 report no longer contradicts anything and the station
    // is in step again.
    view.Take(DesiredTopic("a", "totem"), "");
    EXPECT_TRUE(StationInStep(view.Stations().at(0)));
    // No status was taken for this station, so its report was the last thing that kept it listed.
    view.Take(ReportedTopic("a", "totem"), "");
    EXPECT_TRUE(view.Stations().empty());
    EXPECT_TRUE(view.KnownStations().empty());
}

// A report counts only if its station, display and version all match the push. The first four
// messages each miss on one point or cannot be parsed, and must leave every target without a
// report.
TEST(PushTracker, WaitsForItsOwnVersionAndARetriedSetIsNoFailureYet) {
    PushTracker push({"c", "a", "b"}, "totem", "v2", false);
    push.Take(ReportedTopic("a", "totem"), Report("v1", "applied", "v1"));  // an older push
    push.Take(ReportedTopic("a", "other"), Report("v2", "applied", "v2"));  // another display
    push.Take(ReportedTopic("z", "totem"), Report("v2", "applied", "v2"));  // not a target
    push.Take(ReportedTopic("b", "totem"), "pas du JSON");
    for (const auto& t : push.Targets()) EXPECT_FALSE(t.report.has_value()) << t.station;

    push.Take(ReportedTopic("a", "totem"), Report("v2", "sending", "v1"));
    push.Take(ReportedTopic("b", "totem"), Report("v2", "failed", "v1"));
    push.Take(ReportedTopic("c", "totem"), Report("v2", "rejected", "v1"));
    push.Take(ReportedTopic("a", "totem"), Report("v2", "applied", "v2"));
    // A late "sending" must not undo "applied" for the same version, or a finished station would
    // be waited for again.
    push.Take(ReportedTopic("a", "totem"), Report("v2", "sending", "v1"));  // seen again late
    // Targets come back in name order, not in the order given to the constructor, hence a at 0 and
    // b at 1.
    const PushTarget& a = push.Targets()[0];
    const PushTarget& b = push.Targets()[1];
    EXPECT_EQ(a.station, "a");
    EXPECT_EQ(a.report->state, SetState::Applied);
    // b's display did not answer; its station tries again: not done.
    EXPECT_FALSE(push.Settled(b));
    EXPECT_FALSE(push.Done());
    // The second argument says whether the wait is over. The same "failed" report reads as pending
    // before that and as failed after.
    EXPECT_EQ(push.StateOf(b, false), SignState::Pending);
    // Once the push stops waiting, it is a failure.
    EXPECT_EQ(push.StateOf(b, true), SignState::Failed);
    EXPECT_FALSE(push.Succeeded());

    push.Take(ReportedTopic("b", "totem"), Report("v2", "applied", "v2"));
    // Done means that each target has a final answer, good or bad; Succeeded also needs each
    // answer to be good. With a and b applied and c rejected, the push is done but not a success.
    EXPECT_TRUE(push.Done());
    EXPECT_FALSE(push.Succeeded());  // c refused it
}

TEST(PushTracker, AnOfflineStationIsSaidSoAndAScheduledSetHeldIsASuccess) {
    PushTracker now({"a", "b"}, "totem", "v3", false);
    now.Take(StatusTopic("a"), "offline");
    // Neither station has reported, and the wait is over: only the status message taken for a
    // tells offline from no answer.
    EXPECT_EQ(now.StateOf(now.Targets()[0], true), SignState::Offline);
    EXPECT_EQ(now.StateOf(now.Targets()[1], true), SignState::NoAnswer);
    // This refusal comes without any report from the station. It settles the target at once, even
    // with the wait still running.
    now.Refused("b", "la liste d'accès du courtier ne permet pas...");
    EXPECT_EQ(now.StateOf(now.Targets()[1], false), SignState::Rejected);
    EXPECT_TRUE(now.Settled(now.Targets()[1]));

    // The last constructor argument marks a set meant for a later time. For such a push "pending"
    // is the final good answer, as the station holds the set.
    PushTracker later({"a"}, "totem", "v3", true);
    later.Take(ReportedTopic("a", "totem"), Report("v3", "pending", "v1"));
    EXPECT_TRUE(later.Done());
    EXPECT_TRUE(later.Succeeded());

    // The same "pending" report on a push that is not scheduled leaves it waiting until "applied"
    // arrives.
    PushTracker soon({"a"}, "totem", "v3", false);
    soon.Take(ReportedTopic("a", "totem"), Report("v3", "pending", "v1"));
    EXPECT_FALSE(soon.Done());
    soon.Take(ReportedTopic("a", "totem"), Report("v3", "applied", "v3"));
    EXPECT_TRUE(soon.Succeeded());
}

}  // namespace
}  // namespace totem::fleet
