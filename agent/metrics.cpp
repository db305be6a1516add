/*
 * Builds the metrics page as one string from a MetricsInput, and keeps the exchange durations that
 * feed its histogram. ExchangeDurations::Saw turns a display's view into at most one histogram
 * entry, and Snapshot copies the series out in the form that MetricsInput carries. RenderMetrics
 * then appends family after family, the heading first and its samples right behind it. The two
 * maps of ExchangeDurations are shared under its mutex; the rendering functions work on their
 * arguments alone.
 */
#include "agent/metrics.h"

#include <charconv>
#include <cstdio>
#include <numeric>

#include "agent/declaration_metrics.h"
#include "agent/mqtt_link_view.h"
#include "border/prometheus.h"
#include "link/link_state.h"

namespace totem::agent {

using border::PrometheusFamily;
using border::PrometheusLabel;

namespace {

// The shortest text that reads back as the same number: "0.025", not
// "0.025000000000000001".
std::string Number(double v) {
    // The shortest form of a double takes at most 24 characters, so 40 always suffice and the
    // error code needs no test.
    char t[40];
    const auto end = std::to_chars(t, t + sizeof t, v).ptr;
    return std::string(t, end);
}

// Which result each diagnosis belongs to, for the series shown at zero.
const char* ResultOf(Diagnosis d) {
    // A diagnosis without a case of its own counts as not acknowledged. The text must equal the
    // result the display's counts are keyed by: otherwise the zero entry would stand beside the
    // real one as a second series.
    switch (d) {
        case Diagnosis::Acknowledged: return "acknowledged";
        case Diagnosis::PayloadTooLong:
        case Diagnosis::PayloadNotPrintable: return "payload_refused";
        case Diagnosis::PortNotFound:
        case Diagnosis::PortInUse:
        case Diagnosis::PortAccessDenied:
        case Diagnosis::PortNotSerial:
        case Diagnosis::PortSettings:
        case Diagnosis::PortIsConsole:
        case Diagnosis::PortsFolderUnreadable:
        case Diagnosis::PortOther: return "port_unavailable";
        default: return "not_acknowledged";
    }
}

void Exchanges(std::string& out, const std::vector<station::DisplayView>& displays) {
    PrometheusFamily(out, "totem_exchanges_total", "counter",
                 "Exchanges with the display since the agent started, by result and diagnosis.");
    for (const station::DisplayView& d : displays) {
        // A copy, because the zero entries are added for the page and the view is const.
        station::ExchangeCounts counts = d.counts;
        // Relies on the diagnoses being numbered from 0 without gaps, with PortOther last: one
        // added after it would have no series until it first occurs.
        for (int i = 0; i <= static_cast<int>(Diagnosis::PortOther); ++i) {
            const auto diagnosis = static_cast<Diagnosis>(i);
            // try_emplace leaves an existing count alone, so only the missing pairs become 0.
            counts.try_emplace({ResultOf(diagnosis), DiagnosisCode(diagnosis)}, 0);
        }
        for (const auto& [key, count] : counts) {
            out += "totem_exchanges_total{display=\"" + PrometheusLabel(d.id) + "\",result=\"" +
                   PrometheusLabel(key.first) + "\",diagnosis=\"" + PrometheusLabel(key.second) + "\"} " +
                   std::to_string(count) + "\n";
        }
    }
}

void Durations(std::string& out, const std::vector<station::DisplayView>& displays,
               const std::map<std::string, DurationSeries>& durations) {
    PrometheusFamily(out, "totem_exchange_duration_seconds", "histogram",
                 "How long each exchange with the display took, from ENQ to EOT.");
    for (const station::DisplayView& d : displays) {
        const auto found = durations.find(d.id);
        // A display with no exchange yet gets an empty series, and so all its buckets at 0.
        const DurationSeries s = found == durations.end() ? DurationSeries{} : found->second;
        const std::string display = "display=\"" + PrometheusLabel(d.id) + "\"";
        std::uint64_t below = 0;
        for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
            // The stored buckets each count their own range, while the format wants all exchanges
            // up to the bound: 2, 3, 1 stored is written as 2, 5, 6.
            below += s.buckets[i];
            out += "totem_exchange_duration_seconds_bucket{" + display + ",le=\"" +
                   Number(kDurationBuckets[i]) + "\"} " + std::to_string(below) + "\n";
        }
        // Takes count rather than the running sum: an exchange longer than the last bound, 5 s, is
        // in no bucket and appears here alone.
        out += "totem_exchange_duration_seconds_bucket{" + display + ",le=\"+Inf\"} " +
               std::to_string(s.count) + "\n";
        out +=
            "totem_exchange_duration_seconds_sum{" + display + "} " + Number(s.sumSeconds) + "\n";
        out += "totem_exchange_duration_seconds_count{" + display + "} " + std::to_string(s.count) +
               "\n";
    }
}

void Process(std::string& out, const MetricsInput& in) {
    const auto gauge = [&out](const char* name, const char* type, const char* help,
                              const std::optional<double>& v) {
        // A figure that could not be had leaves out the heading too, not just the sample. The
        // start time is a plain double, so it is always written.
        if (!v) return;
        PrometheusFamily(out, name, type, help);
        out += std::string(name) + " " + Number(*v) + "\n";
    };
    gauge("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
          in.process.residentBytes);
    gauge("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
          in.process.virtualBytes);
    gauge("process_cpu_seconds_total", "counter", "Total user and system CPU time in seconds.",
          in.process.cpuSeconds);
    gauge("process_open_fds", "gauge", "Number of open file descriptors.", in.process.openFds);
    gauge("process_max_fds", "gauge", "Maximum number of open file descriptors.",
          in.process.maxFds);
    gauge("process_start_time_seconds", "gauge",
          "Start time of the process since unix epoch in seconds.", in.startTimeSeconds);
}

}  // namespace

// May be called for any change of the display, not just after an exchange: the sum of the view's
// counts tells whether there is a new one. A view already seen, or an older one arriving late, has
// a total no greater than the one kept and is ignored.
void ExchangeDurations::Saw(const station::DisplayView& view) {
    if (!view.last) return;
    const std::uint64_t total =
        std::accumulate(view.counts.begin(), view.counts.end(), std::uint64_t{0},
                        [](std::uint64_t n, const auto& entry) { return n + entry.second; });
    std::lock_guard lock(mutex_);
    // Starts at 0 for a display not met before, so its first exchange is counted.
    std::uint64_t& seen = seen_[view.id];
    // A worker announces each exchange before it starts the next one, so
    // one step at a time: the last exchange is the new one.
    if (total <= seen) return;
    seen = total;
    DurationSeries& s = series_[view.id];
    const double seconds = static_cast<double>(view.last->durationMs) / 1000.0;
    std::size_t i = 0;
    while (i < kDurationBuckets.size() && seconds > kDurationBuckets[i]) ++i;
    // A bound belongs to its own bucket: 25 ms goes to index 1 (0.025) and 30 ms to index 2
    // (0.05). At 6 s the index runs past the end, and only count and sum grow.
    if (i < kDurationBuckets.size()) ++s.buckets[i];
    ++s.count;
    s.sumSeconds += seconds;
}

// Returns a copy, so the page can be rendered without holding up Saw.
std::map<std::string, DurationSeries> ExchangeDurations::Snapshot() const {
    std::lock_guard lock(mutex_);
    return series_;
}

// The displays are gone through once per family, not once in all, to keep the samples of a family
// together under its heading.
std::string RenderMetrics(const MetricsInput& in) {
    std::string out;
    PrometheusFamily(out, "totem_build_info", "gauge", "The agent's version; always 1.");
    out += "totem_build_info{version=\"" + PrometheusLabel(in.version) + "\"} 1\n";
    Exchanges(out, in.displays);
    Durations(out, in.displays, in.durations);
    PrometheusFamily(out, "totem_last_acknowledged_timestamp_seconds", "gauge",
                 "When the display last acknowledged a price set; 0 if it never did.");
    for (const station::DisplayView& d : in.displays) {
        // Milliseconds become seconds with three decimals: 1500 is written 1.500. A display that
        // never acknowledged gives 0.000.
        const double at =
            d.shownAt ? static_cast<double>(platform::ToUnixMs(*d.shownAt)) / 1000.0 : 0;
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", at);
        out += "totem_last_acknowledged_timestamp_seconds{display=\"" + PrometheusLabel(d.id) + "\"} " +
               t + "\n";
    }
    PrometheusFamily(out, "totem_pending_sets", "gauge",
                 "Price sets not yet applied (pending, sending or failed and retried).");
    for (const station::DisplayView& d : in.displays) {
        out += "totem_pending_sets{display=\"" + PrometheusLabel(d.id) + "\"} " +
               std::to_string(d.open.size()) + "\n";
    }
    PrometheusFamily(out, "totem_journal_writable", "gauge",
                 "1 while the journal can be written, 0 while it cannot (nothing new is taken).");
    out += std::string("totem_journal_writable ") + (in.journalWritable ? "1" : "0") + "\n";
    RenderDeclarationMetrics(out, in.journalChainIntact, in.declaration);
    RenderMqttMetrics(out, in.mqtt);
    PrometheusFamily(out, "totem_http_connections", "gauge", "HTTP connections open now.");
    out += "totem_http_connections " + std::to_string(in.httpConnections) + "\n";
    PrometheusFamily(out, "totem_http_refused_connections_total", "counter",
                 "HTTP connections turned away because too many were open.");
    out += "totem_http_refused_connections_total " + std::to_string(in.httpRefused) + "\n";
    Process(out, in);
    return out;
}

}  // namespace totem::agent
