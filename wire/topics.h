#pragma once
// The topic tree every station and head office share, versioned so that a
// later layout can live beside this one:
//   totem/v1/<station>/status                online | offline (retained)
//   totem/v1/<station>/<display>/desired     the set head office wants (retained)
//   totem/v1/<station>/<display>/reported    what the display shows (retained)
#include <optional>
#include <string>
#include <string_view>

namespace totem::wire {

inline constexpr std::string_view kRoot = "totem/v1/";

// Station and display names become topic levels, and station names broker
// user names: each is border::IsValidName.

std::string StatusTopic(std::string_view station);
std::string DesiredTopic(std::string_view station, std::string_view display);
std::string ReportedTopic(std::string_view station, std::string_view display);

// Filters: a station's own desired sets, and everything head office follows.
std::string StationDesiredFilter(std::string_view station);
inline constexpr const char* kAllStatusFilter = "totem/v1/+/status";
inline constexpr const char* kAllDesiredFilter = "totem/v1/+/+/desired";
inline constexpr const char* kAllReportedFilter = "totem/v1/+/+/reported";

enum class TopicKind { Status, Desired, Reported };

struct TopicName {
    TopicKind kind;
    std::string station;
    std::string display;  // empty for Status
};

// nullopt for a topic outside the tree or with an invalid name in it.
std::optional<TopicName> ParseTopic(std::string_view topic);

}  // namespace totem::wire
