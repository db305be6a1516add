#pragma once
// Head office's page and its API on the HTTP server: the page's files, the
// login, the board, a station, the proposals and their decisions, the audit
// trail (JSON and CSV), /metrics and /healthz. Every call but the page's
// files, the login and /healthz needs a session; every form carries the
// session's CSRF token; each right is checked against the user's role as
// the users file has it now. Every route answers only requests that name
// head office and come from its own page or a program.
#include <functional>
#include <string>

#include "http/router.h"
#include "http/task_pool.h"
#include "office/fleet_state.h"
#include "office/login_throttle.h"
#include "office/proposal_desk.h"
#include "office/sessions.h"
#include "office/settings.h"
#include "office/users_source.h"

namespace totem::office {

// Room for a proposal aimed at a thousand stations by name.
inline constexpr std::size_t kMaxOfficeBody = 64 * 1024;

struct WebServices {
    const OfficeSettings& settings;
    Store& store;
    FleetState& fleet;
    ProposalDesk& desk;
    Sessions& sessions;
    LoginThrottle& throttle;
    UsersSource& users;
    http::TaskPool& pool;       // what reads or writes the store or the fleet's state
    http::TaskPool& loginPool;  // the password checks, apart: a flood of them holds nothing else
    std::function<std::string()> metrics;
    std::string metricsToken;  // empty: /metrics for loopback clients only
    bool tls = false;          // the cookie is then Secure
};

http::Router::Answers OfficeAnswers();
http::Response OfficeErrorPage(int status);
void AddOfficeRoutes(http::Router& router, WebServices& services);

// The Content-Security-Policy of every page file: nothing from elsewhere.
inline constexpr const char* kOfficeCsp =
    "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

}  // namespace totem::office
