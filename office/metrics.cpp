/*
 * Writes the metrics page into one string from the snapshot it is given, introducing each family
 * before its samples. Series with a fixed set of labels, such as station states, alert names and
 * webhook results, are written whatever their count, while the series of single alerts come and go
 * with the alerts. The tally per alert name is made while those series are written and printed
 * further down, so the order of the blocks matters.
 */
#include "office/metrics.h"

#include <map>

#include "border/prometheus.h"

namespace totem::office {
using border::PrometheusFamily;
using border::PrometheusLabel;

std::string MetricsText(const OfficeMetrics& m) {
    std::string out;
    PrometheusFamily(out, "totem_office_build_info", "gauge",
                     "The version of totem-office that runs.");
    // The value is a constant 1; the information is in the label.
    out += "totem_office_build_info{version=\"" + PrometheusLabel(m.version) + "\"} 1\n";

    PrometheusFamily(out, "totem_office_stations", "gauge", "Stations per state on the board.");
    // The index serves both as the SignState and as the place in m.stations, so the states must be
    // numbered from 0 without gaps.
    for (std::size_t i = 0; i < kSignStates; ++i) {
        out += std::string("totem_office_stations{state=\"") +
               SignStateCode(static_cast<SignState>(i)) + "\"} " + std::to_string(m.stations[i]) +
               "\n";
    }

    PrometheusFamily(out, "totem_office_alert", "gauge",
                     "One series per active alert, 1 while it lasts, as Prometheus's ALERTS.");
    std::map<AlertKind, std::size_t> perKind;
    for (const auto& a : m.alerts) {
        ++perKind[a.kind];
        // Station, display and group go through PrometheusLabel because a raw quote or backslash
        // inside a label value would break the line.
        out += std::string("totem_office_alert{alertname=\"") + AlertName(a.kind) +
               "\",station=\"" + PrometheusLabel(a.station) + "\",display=\"" +
               PrometheusLabel(a.display) + "\",group=\"" + PrometheusLabel(a.group) + "\"} 1\n";
    }
    PrometheusFamily(out, "totem_office_alert_since_timestamp_seconds", "gauge",
                     "When the state behind each active alert began, in seconds since 1970.");
    for (const auto& a : m.alerts) {
        // An alert with no known start has its series above but none here, rather than a false
        // time.
        if (!a.since) continue;
        out += std::string("totem_office_alert_since_timestamp_seconds{alertname=\"") +
               AlertName(a.kind) + "\",station=\"" + PrometheusLabel(a.station) + "\",display=\"" +
               PrometheusLabel(a.display) + "\",group=\"" + PrometheusLabel(a.group) + "\"} " +
               std::to_string(ToUnixMs(*a.since) / 1000) + "\n";
    }
    PrometheusFamily(out, "totem_office_alerts", "gauge", "Active alerts per alert name.");
    for (AlertKind k : kAlertKinds) {
        // operator[] creates a missing kind with a count of 0, so a name without active alerts
        // still gets its line.
        out += std::string("totem_office_alerts{alertname=\"") + AlertName(k) + "\"} " +
               std::to_string(perKind[k]) + "\n";
    }

    PrometheusFamily(out, "totem_office_proposals_pending", "gauge",
                     "Proposals that wait for a valideur's decision.");
    out += "totem_office_proposals_pending " + std::to_string(m.proposalsPending) + "\n";

    PrometheusFamily(out, "totem_office_webhook_messages_total", "counter",
                     "Alert messages for the webhook, by how they ended.");
    const std::pair<const char*, std::uint64_t> ends[] = {{"delivered", m.webhook.delivered},
                                                          {"failed", m.webhook.failed},
                                                          {"dropped", m.webhook.dropped}};
    for (const auto& [result, n] : ends) {
        out += std::string("totem_office_webhook_messages_total{result=\"") + result + "\"} " +
               std::to_string(n) + "\n";
    }
    // Counted apart from the messages, since one message may take several requests.
    PrometheusFamily(out, "totem_office_webhook_attempts_total", "counter",
                     "Requests made to the webhook, retries included.");
    out += "totem_office_webhook_attempts_total " + std::to_string(m.webhook.attempts) + "\n";
    // A gauge, because the queue also shrinks; the totals above are counters.
    PrometheusFamily(out, "totem_office_webhook_queued", "gauge",
                     "Alert messages waiting to be delivered.");
    out += "totem_office_webhook_queued " + std::to_string(m.webhook.queued) + "\n";
    return out;
}

}  // namespace totem::office
