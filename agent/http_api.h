#pragma once
// The HTTP API v1: each handler parses, hands over to the station, and
// answers. Routes: /api/v1/..., /metrics, /healthz; the guard before them.
#include <functional>
#include <optional>
#include <string>

#include "agent/report_answer.h"
#include "declaration/view.h"
#include "fleet/mqtt_link.h"
#include "journal/journal.h"
#include "http/router.h"
#include "http/task_pool.h"

namespace totem::station {
class Station;
}  // namespace totem::station

namespace totem::agent {

// The largest request body taken; more is answered 413.
inline constexpr std::size_t kMaxBody = 4096;
// The longest ?wait=, in seconds.
inline constexpr int kMaxWaitSeconds = 10;

struct ApiSettings {
    // Empty: no token asked for (127.0.0.1 only). Otherwise every /api/
    // request and /metrics must carry "Authorization: Bearer <token>".
    std::string token;
    // Why the journal cannot be written now, nullopt while it can. Called
    // on the I/O thread: it must not wait.
    std::function<std::optional<std::string>()> journalProblem;
    // The body of /metrics.
    std::function<std::string()> metrics;
    // The inspection report of a period, drawn one at a time (the chain
    // checked whole: seconds for millions of rows).
    ReportSource report;
    // The broker's connection, nullopt with no broker; for /healthz.
    std::function<std::optional<fleet::MqttLink>()> mqttLink;
    // The settings' station_name; empty: none.
    std::string stationName;
    // The declared prices against the signs; empty: not checked.
    declaration::ViewReader declaration;
    // The market's last 30 days from the journal; empty: none.
    std::function<std::vector<journal::MarketPoint>()> marketHistory;
};

// The routes on `router`. Those that read the journal or a worker's state
// run on `pool`; ?wait= holds none of its threads.
void AddApiRoutes(http::Router& router, station::Station& station, http::TaskPool& pool,
                  ApiSettings settings);

// The router's own answers (404, 405) in the API's error shape.
http::Router::Answers ApiAnswers();

}  // namespace totem::agent
