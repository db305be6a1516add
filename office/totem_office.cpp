// totem-office: head office's users, audit trail and service.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/tool_start.h"
#include "office/commands.h"
#include "platform/log.h"

namespace {

using namespace totem::office;

constexpr const char* kProgram = "totem-office";

// The settings file given, else the system's one when it exists, else the
// defaults; then the options that stand in for its keys.
Result<OfficeSettings> LoadSettings(const OfficeOptions& o) {
    OfficeSettings s;
    std::string path = o.configFile;
    std::error_code ec;
    // This overload of exists does not throw: a path that cannot be looked at counts as absent,
    // and the defaults stand.
    if (path.empty() && std::filesystem::exists(kDefaultSettingsFile, ec))
        path = kDefaultSettingsFile;
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        // A file given by option is not tested for existence first, so a wrong path is refused
        // here instead of falling back to the defaults.
        if (!in) return Fail(Code::Refused, path + " : illisible");
        std::ostringstream text;
        text << in.rdbuf();
        if (auto r = ParseSettingsText(text.str(), path, s); !r) return tl::unexpected(r.error());
    }
    // Applied after the file, so that an option wins over its key; empty means the option was not
    // given.
    if (!o.usersFile.empty()) s.usersFile = o.usersFile;
    if (!o.stateDir.empty()) s.stateDir = o.stateDir;
    // Checked last, on the merged values, so that a path from an option passes the same checks as
    // one from the file.
    if (auto r = CheckSettings(s); !r) return tl::unexpected(r.error());
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    totem::cli::StartTool();
    totem::platform::SetLogProgram(kProgram);
    const auto options = ParseOfficeOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram,
                     totem::platform::Said(options.error()).c_str(), kProgram);
        return kExitRefused;
    }
    // Help and version are answered before any settings are read, so they work even when the
    // settings file is refused.
    switch (options->command) {
        case OfficeCommand::Help:
            std::fputs(kOfficeUsage, stdout);
            return totem::cli::FinishOutput(kProgram) ? kExitOk : kExitFailed;
        case OfficeCommand::Version:
            totem::cli::PrintVersion(kProgram);
            return totem::cli::FinishOutput(kProgram) ? kExitOk : kExitFailed;
        default: break;
    }
    const auto settings = LoadSettings(*options);
    if (!settings) {
        std::fprintf(stderr, "%s : %s\n", kProgram,
                     totem::platform::Said(settings.error()).c_str());
        return kExitRefused;
    }
    int rc = kExitOk;
    switch (options->command) {
        case OfficeCommand::Audit: rc = RunAudit(*options, *settings, stdout, stderr); break;
        // The service returns its own code at once, without the check of standard output that the
        // other commands go through.
        case OfficeCommand::Serve: return RunServe(*options, *settings);
        default: rc = RunUserCommand(*options, *settings, stdout, stderr); break;
    }
    // Output that could not be written turns a success into a failure; a code the command has
    // already set is kept.
    if (!totem::cli::FinishOutput(kProgram) && rc == kExitOk) rc = kExitFailed;
    return rc;
}
