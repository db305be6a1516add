#pragma once
// The agent's settings: a TOML file, then the command line over it. Each
// value is checked where it comes in; a refusal names the line and the reason.
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "agent/error.h"
#include "declaration/settings.h"
#include "fleet/mqtt_settings.h"
#include "http/listen_address.h"
#include "platform/state_dir.h"
#include "wire/price_guard.h"

namespace totem::agent {

struct DisplayConfig {
    std::string id;
    std::string port;
    std::string pricePattern;
};

// The broker of the fleet ([mqtt]): the MQTT client's settings.
using MqttConfig = fleet::MqttSettings;

struct AgentConfig {
    std::string listen = "127.0.0.1:8421";
    std::string stateDir;   // empty: DefaultStateDir()
    std::string tokenFile;  // empty: no token
    // The station's name for people, on the page, the report and head
    // office's board; empty: none given, and none is made up.
    std::string stationName;
    int refreshMinutes = 15;
    // Exchanges and settled sets older than this leave the journal; 0: never.
    int journalKeepDays = 400;
    std::vector<DisplayConfig> displays;  // empty: DefaultDisplays()
    MqttConfig mqtt;
    // [declaration]: the prices declared to the national feed, checked
    // against the signs; none: not checked.
    std::optional<declaration::DeclarationSettings> declaration;
    // [guard]: what holds back a price that looks like a typing error.
    wire::GuardSettings guard;
};

// A hundred years.
inline constexpr int kMaxJournalKeepDays = 36'500;

// The service's settings file, read by the tools that look for its journal.
#ifdef _WIN32
inline constexpr const char* kServiceSettingsFile = "";  // the service's folder is the default
#else
inline constexpr const char* kServiceSettingsFile = "/etc/totem/agent.toml";
#endif

// The folder the service keeps its journal in under these settings: their
// state_dir, else the service's own (systemd's StateDirectory=totem,
// %ProgramData%\totem on Windows).
std::string ServiceStateDir(const AgentConfig& config);

// One display "totem" on com1, with the default price pattern.
std::vector<DisplayConfig> DefaultDisplays();

// `config` with what the TOML text sets (keys absent keep their value); a
// refusal's words are "FILE:LINE: reason".
Result<AgentConfig> ParseConfigText(std::string_view text, const std::string& fileName,
                                    AgentConfig config = {});

// The rules every source must meet (ids, patterns, address, refresh, the
// station's name).
Result<void> CheckConfig(const AgentConfig& config);

// Why a station name is refused, for the file and the option alike.
std::string StationNameRefusal();

// "ID=PORT" of --display.
std::optional<DisplayConfig> ParseDisplayOption(std::string_view text);

using http::ListenAddress;
using http::ParseListen;
// Only 127.0.0.1, where the station's own browser and programs call, is
// served without a token; any other address needs one, 127.0.0.2 included.
bool IsTokenFree(const std::string& host);

}  // namespace totem::agent
