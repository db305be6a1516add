#pragma once
// What /metrics says of head office, in Prometheus's text format: the board's
// counts, one series per active alert (as Prometheus's own ALERTS, so rules
// and Alertmanager routes can select on alertname, station and group), the
// webhook's deliveries. Every series that counts is there from the start,
// at 0. Pure.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "office/alerts.h"
#include "office/board.h"
#include "office/webhook_sign.h"

namespace totem::office {

struct OfficeMetrics {
    std::string version;
    std::array<std::size_t, kSignStates> stations{};  // per state
    std::vector<Alert> alerts;
    std::size_t proposalsPending = 0;
    WebhookCounts webhook;
};

std::string MetricsText(const OfficeMetrics& m);

}  // namespace totem::office
