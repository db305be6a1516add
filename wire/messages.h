#pragma once
// The two messages of a display: the desired set head office publishes and
// the state the station reports back. Parsed at the border into typed values
// or refused with a reason; built from typed values only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/price_block.h"
#include "platform/utc_time.h"
#include "wire/origin.h"
#include "wire/set_json.h"
#include "wire/set_state.h"
#include "wire/station_time.h"

namespace totem::wire {

// {"version":"…","prices":{…any subset of the six…},"at":optional,"force":optional}
struct DesiredSet {
    std::string version;
    // A product left out keeps the station's price for it; "" blanks it.
    NamedPrices prices;
    std::optional<Instant> at;  // UTC
    bool force = false;
};

// Versions are opaque to the station: printable ASCII, 1 to 64 bytes.
bool ValidVersion(std::string_view version);

// As the local API's bodies: a set never needs more.
inline constexpr std::size_t kMaxDesiredBytes = 4096;
// A station's report carries a few prices, words and its journal's head:
// head office reads no more, so that a station cannot fill its memory.
inline constexpr std::size_t kMaxReportedBytes = 4096;

Result<DesiredSet> ParseDesired(std::string_view payload);
std::string DesiredJson(const DesiredSet& set);

struct LastExchange {
    std::optional<StationTime> at;
    std::string result;
    std::string diagnosis;
    std::string message;
};

// The station's journal, for head office to keep: a copy of its chain's head
// no station can take back (a journal rewritten afterwards no longer leads
// to it), the key that signs its checkpoints (signed again with another, it
// shows), and whether its last rows verified at the agent's start.
struct JournalReported {
    std::string head;  // hex SHA-256 of the chain's last row
    std::int64_t place = 0;
    std::string key;  // hex Ed25519 public key; empty when it has none
    bool intact = true;
};

// One product of the sign against the price the station declared.
struct DeclarationReported {
    std::string product;  // "go"; empty for a declared fuel not on the sign
    std::string fuel;     // "Gazole"
    std::string state;    // "conforme", "ecart", "non_affiche"...
    std::string shown;
    std::string declared;
};

// One product of the sign against the competitors around the station, in
// thousandths of a euro per litre: the local median (half a thousandth
// between two prices) and our shown price's gap to it.
struct MarketReported {
    std::size_t product = 0;  // in kProducts
    double median = 0;
    double gap = 0;
    friend bool operator==(const MarketReported&, const MarketReported&) = default;
};

// {"version","state","retry_at","shown","shown_version","shown_origin","shown_at",
//  "last":{…},"message","journal":{"head","place","key","chain"},
//  "declaration":{"checked_at","products":[…]},"station_name",
//  "market":[{"product","median","gap"}]}; empty texts and missing values
// go out as null. Times are RFC 3339 with the station's own UTC offset, kept
// to show them as the station's people read them; one that is not refuses
// the report.
struct Reported {
    std::string version;  // of the desired set this state answers
    // Of that set (applied: the sign shows it; failed: retried at retryAt;
    // superseded: the sign shows something newer; rejected: never became a
    // set; none: no desired set); Unknown for a name this release does not know.
    SetState state = SetState::None;
    std::optional<StationTime> retryAt;
    // What the sign shows, whoever sent it: the last set the display
    // acknowledged, its version (empty unless head office's), its origin
    // (none with nothing shown; Unknown for a name this release does not know)
    // and since when it shows it.
    std::optional<PriceTexts> shown;
    std::string shownVersion;
    std::optional<Origin> shownOrigin;
    std::optional<StationTime> shownAt;
    std::optional<LastExchange> last;
    std::string message;
    // Absent from the reports of stations of earlier releases.
    std::optional<JournalReported> journal;
    std::optional<std::vector<DeclarationReported>> declaration;  // none: not checked
    std::optional<StationTime> declarationCheckedAt;              // the feed's last good reading
    // The station's name for people (« Relais des Tilleuls »), as its
    // settings give it; empty when they give none, and from stations of
    // earlier releases.
    std::string stationName;
    // The products whose gap to the local median is known, each once; empty
    // when none is, and from stations of earlier releases.
    std::vector<MarketReported> market;
};

std::string ReportedJson(const Reported& r);
// Head office's reading of a station's report; nullopt when it is not one.
std::optional<Reported> ParseReported(std::string_view payload);

}  // namespace totem::wire
