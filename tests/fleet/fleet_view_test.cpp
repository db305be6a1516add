// Head office's view of the fleet and the progress of a push, fed with the
// messages a broker would deliver.
#include "fleet/fleet_view.h"

#include <gtest/gtest.h>

namespace totem::fleet {
namespace {

std::string Report(const std::string& version, const std::string& state) {
    return ReportedJson({version, state, PriceTexts{"1,899"}, "2026-12-22T04:00:00.000Z", {}, ""});
}

std::string Desired(const std::string& version) {
    return DesiredJson({version, PriceTexts{"1,899"}, {}, false});
}

std::vector<std::string> Names(const std::vector<StationView>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.station);
    return out;
}

TEST(FleetView, StationsBehindComeFirst) {
    FleetView view;
    // a: in step; b: applied an older version; c: never asked; d: rejected;
    // e: offline, in step.
    for (const char* s : {"a", "b", "c", "d"}) view.Take(StatusTopic(s), "online");
    view.Take(StatusTopic("e"), "offline");
    view.Take(DesiredTopic("a", "totem"), Desired("v2"));
    view.Take(ReportedTopic("a", "totem"), Report("v2", "applied"));
    view.Take(DesiredTopic("b", "totem"), Desired("v2"));
    view.Take(ReportedTopic("b", "totem"), Report("v1", "applied"));
    view.Take(DesiredTopic("d", "totem"), Desired("v2"));
    view.Take(ReportedTopic("d", "totem"), Report("v2", "rejected"));
    view.Take(DesiredTopic("e", "totem"), Desired("v2"));
    view.Take(ReportedTopic("e", "totem"), Report("v2", "applied"));
    view.Take("totem/v1/a/status/extra", "online");  // not ours: ignored

    const auto stations = view.Stations();
    EXPECT_EQ(Names(stations), (std::vector<std::string>{"b", "d", "a", "c", "e"}));
    EXPECT_EQ(stations[4].presence, "offline");
    ASSERT_EQ(stations[0].displays.size(), 1u);
    EXPECT_EQ(stations[0].displays[0].desiredVersion, "v2");
    EXPECT_EQ(stations[0].displays[0].reported->version, "v1");
}

TEST(FleetView, AClearedRetainedMessageIsForgotten) {
    FleetView view;
    view.Take(DesiredTopic("a", "totem"), Desired("v2"));
    view.Take(ReportedTopic("a", "totem"), Report("v1", "applied"));
    EXPECT_FALSE(StationInStep(view.Stations().at(0)));
    view.Take(DesiredTopic("a", "totem"), "");
    EXPECT_TRUE(StationInStep(view.Stations().at(0)));
    view.Take(ReportedTopic("a", "totem"), "");
    EXPECT_TRUE(view.Stations().empty());
}

TEST(PushTracker, WaitsForItsOwnVersionOnly) {
    PushTracker push({"a", "b", "c"}, "totem", "v2", false);
    push.Take(ReportedTopic("a", "totem"), Report("v1", "applied"));  // an older push
    push.Take(ReportedTopic("a", "other"), Report("v2", "applied"));  // another display
    push.Take(ReportedTopic("z", "totem"), Report("v2", "applied"));  // not a target
    push.Take(ReportedTopic("b", "totem"), "pas du JSON");
    for (const auto& t : push.Targets()) EXPECT_FALSE(t.report.has_value()) << t.station;

    push.Take(ReportedTopic("a", "totem"), Report("v2", "sending"));
    push.Take(ReportedTopic("b", "totem"), Report("v2", "failed"));
    EXPECT_FALSE(push.Done());
    push.Take(ReportedTopic("a", "totem"), Report("v2", "applied"));
    push.Take(ReportedTopic("a", "totem"), Report("v2", "sending"));  // seen again late
    push.Take(ReportedTopic("c", "totem"), Report("v2", "rejected"));
    EXPECT_TRUE(push.Done());
    EXPECT_FALSE(push.Succeeded());
    EXPECT_EQ(push.Targets()[0].report->state, "applied");

    // A retry may still apply the failed one.
    push.Take(ReportedTopic("b", "totem"), Report("v2", "applied"));
    EXPECT_EQ(push.Targets()[1].report->state, "applied");
}

TEST(PushTracker, AScheduledSetHeldAsPendingIsASuccess) {
    PushTracker later({"a"}, "totem", "v3", true);
    later.Take(ReportedTopic("a", "totem"), Report("v3", "pending"));
    EXPECT_TRUE(later.Done());
    EXPECT_TRUE(later.Succeeded());

    PushTracker now({"a"}, "totem", "v3", false);
    now.Take(ReportedTopic("a", "totem"), Report("v3", "pending"));
    EXPECT_FALSE(now.Done());
    now.Take(ReportedTopic("a", "totem"), Report("v3", "applied"));
    EXPECT_TRUE(now.Succeeded());
}

}  // namespace
}  // namespace totem::fleet
