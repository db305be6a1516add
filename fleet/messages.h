#pragma once
// The two messages of a display: the desired set head office publishes and
// the state the station reports back. Parsed at the border into typed values
// or refused with a reason; built from typed values only.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/utc_time.h"
#include "link/price_block.h"

namespace totem::fleet {

// Why a message was refused: a stable code for machines and a French
// sentence for whoever reads the reported state.
struct Refusal {
    std::string code;
    std::string message;
};

// {"version":"…","prices":{…any subset of the six…},"at":optional,"force":optional}
struct DesiredSet {
    std::string version;
    PriceTexts prices;                 // a product left out is empty: not sent
    std::optional<agent::Instant> at;  // UTC
    bool force = false;
};

// Versions are opaque to the station: printable ASCII, 1 to 64 bytes.
bool ValidVersion(std::string_view version);

// As the local API's bodies: a set never needs more.
inline constexpr std::size_t kMaxDesiredBytes = 4096;

std::variant<DesiredSet, Refusal> ParseDesired(std::string_view payload);
std::string DesiredJson(const DesiredSet& set);

struct LastExchange {
    std::string at;
    std::string result;
    std::string diagnosis;
    std::string message;
};

// {"version","state","retry_at","shown","shown_version","shown_origin","shown_at",
//  "last":{…},"message"}; empty texts and missing values go out as null. Times
// are RFC 3339 with the station's own UTC offset.
struct Reported {
    std::string version;  // of the desired set this state answers
    // Of that set: pending, sending, applied (the sign shows it), failed
    // (retried at retryAt), superseded (the sign shows something newer),
    // cancelled, rejected (never became a set), none (no desired set).
    std::string state;
    std::string retryAt;
    // What the sign shows, whoever sent it: the last set the display
    // acknowledged, its version (empty unless head office's), its origin
    // (api, web, schedule, refresh, mqtt) and since when it shows it.
    std::optional<PriceTexts> shown;
    std::string shownVersion;
    std::string shownOrigin;
    std::string shownAt;
    std::optional<LastExchange> last;
    std::string message;
};

std::string ReportedJson(const Reported& r);
// Head office's reading of a station's report; nullopt when it is not one.
std::optional<Reported> ParseReported(std::string_view payload);

}  // namespace totem::fleet
