#pragma once
// Requests that a browser sends on behalf of another web page. Any page a
// browser shows can make it send a form or a "simple" request to a service
// it can reach (no preflight is needed), and a name of that page's own,
// made to resolve to the service's address, makes the service its "origin"
// (DNS rebinding). So a service answers only requests whose Host names it,
// by a loopback name or address or by one of the names it is given, and
// whose Origin, when a browser sends one, is its own page; programs send
// no Origin.
#include <string>
#include <string_view>
#include <vector>

namespace totem::border {

enum class ForeignPage { None, Host, Origin };

// `host`, `origin`: the headers, empty when absent. `scheme`: the service's
// own, "http" or "https". `names`: its names beyond loopback, without a
// port, in any case.
ForeignPage CheckOwnPage(std::string_view host, std::string_view origin, std::string_view scheme,
                         const std::vector<std::string>& names = {});

// "siege.exemple.fr", "10.0.0.5": a name a Host header can give, without
// its port.
bool IsValidHostName(std::string_view name);

}  // namespace totem::border
