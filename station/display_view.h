#pragma once
// A display as the station is given it at start, and as every front end (the
// HTTP API, the page, the MQTT report, the metrics) is shown it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "link/link_state.h"
#include "link/port_names.h"
#include "price_pattern.h"

namespace totem::station {

struct StationDisplay {
    std::string id;
    std::string port;  // as configured: "com1", "/dev/ttyUSB0"
    PortPath device;   // what the worker opens, resolved once at start
    PricePattern pattern;
    std::string patternText;  // as configured, for the page's own check
    // Empty: the exchange goes over the serial port (SendTrame). Set only
    // where the display is not on a line at all: the load simulator's
    // displays, kept in memory, answer here as a display would.
    std::function<void(LinkState&)> line = {};
};

// Exchanges so far, by result and diagnosis.
using ExchangeCounts = std::map<std::pair<std::string, std::string>, std::uint64_t>;

struct DisplayView {
    std::string id;
    std::string port;
    std::optional<journal::PriceSet> shown;  // the set the display last acknowledged
    std::optional<platform::Instant> shownAt;
    std::optional<journal::ExchangeRecord> last;
    std::vector<journal::PriceSet> open;  // pending, sending and failed sets, oldest first
    ExchangeCounts counts;
    std::string pricePattern;
};

}  // namespace totem::station
