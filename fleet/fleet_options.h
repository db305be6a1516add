#pragma once
// The command line of totem-fleet: a command (push, status or forget) and its
// options.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fleet/error.h"
#include "fleet/mqtt_settings.h"
#include "wire/messages.h"

namespace totem::fleet {

// Exit codes, as the manual lists them.
enum ExitCode {
    kExitOk = 0,          // push: every station applied the set; status, forget: done
    kExitNotApplied = 1,  // push: a station failed, refused or did not answer in time
    kExitUsage = 2,       // the command line, a setting or a name was refused; nothing was sent
    kExitBroker = 3,      // the broker could not be reached or refused us
};

// Nothing was sent (Invalid), or the broker could not be reached or refused.
ExitCode ExitFor(const Error& e);

enum class FleetCommand { Push, Status, Forget, Proposals, Approve, Reject, Help, Version };

struct FleetOptions {
    FleetCommand command = FleetCommand::Help;
    MqttSettings mqtt;  // its url mqtt://127.0.0.1:1883 unless given
    // push and forget
    std::vector<std::string> stations;
    std::string display = "totem";
    bool displayGiven = false;  // forget: every display of the station when not
    // push
    bool all = false;
    bool allowNew = false;  // --new: a station or display that never reported
    wire::DesiredSet set;   // version left empty: made when the set is published
    int waitSeconds = 30;
    // status
    bool json = false;
    // push and status: times in UTC rather than in the station's own time
    bool utc = false;
    // Settings (fleet.toml): empty, $XDG_CONFIG_HOME/totem/fleet.toml when it
    // exists. With an [office] table, push proposes through head office.
    std::string configFile;
    // approve and reject
    std::int64_t proposal = 0;
    std::string reason;
};

// `args` without the program name; Invalid, with the reason for stderr, when
// they are refused.
Result<FleetOptions> ParseFleetOptions(const std::vector<std::string>& args);

extern const char* const kFleetUsage;

}  // namespace totem::fleet
