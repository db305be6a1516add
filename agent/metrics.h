#pragma once
// /metrics in the Prometheus text format: the displays' state, the exchange
// durations, the journal, the HTTP server and the process. Every series is
// there from the start (0 until something happens), so that a rate or an
// alert never starts from "absent".
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "declaration/view.h"
#include "fleet/mqtt_link.h"
#include "platform/process_stats.h"
#include "station/worker.h"

namespace totem::agent {

// Upper bounds of the exchange duration histogram, in seconds.
inline constexpr std::array<double, 9> kDurationBuckets = {0.01, 0.025, 0.05, 0.1, 0.25,
                                                           0.5,  1,     2.5,  5};

struct DurationSeries {
    std::array<std::uint64_t, kDurationBuckets.size()> buckets{};  // not cumulative
    std::uint64_t count = 0;
    double sumSeconds = 0;
};

// Each exchange's duration, by display, as the displays' views show them
// one after the other.
class ExchangeDurations {
public:
    // After a change of the display: an exchange not seen yet is counted.
    void Saw(const station::DisplayView& view);
    std::map<std::string, DurationSeries> Snapshot() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> seen_;  // exchanges counted, by display
    std::map<std::string, DurationSeries> series_;
};

struct MetricsInput {
    std::string version;
    std::vector<station::DisplayView> displays;
    std::map<std::string, DurationSeries> durations;
    bool journalWritable = true;
    bool journalChainIntact = true;
    std::optional<declaration::DeclarationView> declaration;  // none: not checked
    std::optional<fleet::MqttLink> mqtt;         // none: no broker
    std::size_t httpConnections = 0;
    std::uint64_t httpRefused = 0;
    double startTimeSeconds = 0;  // since 1970, UTC
    platform::ProcessStats process;
};

std::string RenderMetrics(const MetricsInput& input);

// A part that adds series writes them with border/prometheus.h.

}  // namespace totem::agent
