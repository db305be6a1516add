/*
 * Builds the topics and the subscription filter under kRoot, and splits a received topic back into
 * kind, station and display. The builders join names unchecked, so callers must pass valid ones;
 * ParseTopic does check them.
 */
#include "wire/topics.h"

#include <vector>

#include "border/names.h"

namespace totem::wire {

std::string StatusTopic(std::string_view station) {
    return std::string(kRoot) + std::string(station) + "/status";
}

std::string DesiredTopic(std::string_view station, std::string_view display) {
    return std::string(kRoot) + std::string(station) + "/" + std::string(display) + "/desired";
}

std::string ReportedTopic(std::string_view station, std::string_view display) {
    return std::string(kRoot) + std::string(station) + "/" + std::string(display) + "/reported";
}

std::string StationDesiredFilter(std::string_view station) {
    return std::string(kRoot) + std::string(station) + "/+/desired";
}

std::optional<TopicName> ParseTopic(std::string_view topic) {
    if (topic.substr(0, kRoot.size()) != kRoot) return std::nullopt;
    std::vector<std::string_view> levels;
    std::string_view rest = topic.substr(kRoot.size());
    for (;;) {
        const auto slash = rest.find('/');
        // On the last level slash is npos, so substr takes all that remains before the loop ends:
        // "totem/v1/a/b/desired" gives a, b, desired.
        levels.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // Stops before the last level, which is no name but a fixed word compared below.
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        if (!border::IsValidName(levels[i])) return std::nullopt;
    }
    if (levels.size() == 2 && levels[1] == "status" && border::IsValidName(levels[0]))
        return TopicName{TopicKind::Status, std::string(levels[0]), {}};
    if (levels.size() == 3 && (levels[2] == "desired" || levels[2] == "reported"))
        return TopicName{levels[2] == "desired" ? TopicKind::Desired : TopicKind::Reported,
                         std::string(levels[0]), std::string(levels[1])};
    return std::nullopt;
}

}  // namespace totem::wire
