// totem-fleet: head office's side of the fleet. Publishes price sets to the
// stations through the MQTT broker and waits for each to confirm, shows where
// every station stands, or clears what the broker keeps of a station gone.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tool_start.h"
#include "fleet/fleet_options.h"
#include "fleet/head_office.h"
#include "fleet/office_commands.h"

int main(int argc, char** argv) {
    using namespace totem::fleet;
    totem::cli::StartTool();
    const auto parsed = ParseFleetOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::fprintf(stderr, "totem-fleet : %s\n%s", totem::platform::Said(parsed.error()).c_str(),
                     kFleetUsage);
        return kExitUsage;
    }
    const FleetOptions& o = *parsed;
    // Head office's service, when the settings name one.
    std::optional<OfficeSettings> office;
    if (o.command != FleetCommand::Help && o.command != FleetCommand::Version) {
        auto read =
            ReadFleetSettings(o.configFile, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
        if (!read) {
            std::fprintf(stderr, "totem-fleet : %s\n", totem::platform::Said(read.error()).c_str());
            return kExitUsage;
        }
        office = *read;
    }
    const bool needsOffice = o.command == FleetCommand::Proposals ||
                             o.command == FleetCommand::Approve ||
                             o.command == FleetCommand::Reject;
    if (needsOffice && !office) {
        std::fprintf(stderr,
                     "totem-fleet : pas de siège dans les réglages : [office] de fleet.toml "
                     "(man totem-fleet)\n");
        return kExitUsage;
    }
    int rc = kExitOk;
    switch (o.command) {
        case FleetCommand::Help: std::fputs(kFleetUsage, stdout); break;
        case FleetCommand::Version: totem::cli::PrintVersion("totem-fleet"); break;
        case FleetCommand::Push:
            rc = office ? RunPushViaOffice(o, *office, stdout, stderr) : RunPush(o, stdout, stderr);
            break;
        case FleetCommand::Proposals: rc = RunProposals(*office, stdout, stderr); break;
        case FleetCommand::Approve:
        case FleetCommand::Reject: rc = RunDecide(o, *office, stdout, stderr); break;
        case FleetCommand::Status: rc = RunStatus(o, stdout, stderr); break;
        case FleetCommand::Forget: rc = RunForget(o, stdout, stderr); break;
    }
    if (!totem::cli::FinishOutput("totem-fleet") && rc == kExitOk) rc = kExitNotApplied;
    return rc;
}
