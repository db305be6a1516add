/*
 * Checks that the files the settings name are there, and words the refusal with the step that
 * makes the absent one. CheckFilesPresent walks the paths and stops at the first gap;
 * StepThatMakes looks the path up in a table of credentials and falls back to the setup guide. No
 * file is opened here: what exists is told by the caller's `lookUp`.
 */
#include "office/secret_steps.h"

#include <array>
#include <cerrno>
#include <string_view>

namespace totem::office {

namespace {

constexpr std::string_view kCredentials = "/run/credentials/";

// Each credential the documented setup hands the service: its name in
// LoadCredential=, the file under /etc/totem it is copied from, the command
// that writes that file.
struct Credential {
    std::string_view name;
    std::string_view source;
    std::string_view command;
};
constexpr std::array<Credential, 4> kCredentialSteps{{
    {"mqtt-password", "/etc/totem/office-mqtt.password",
     "install -m 0600 /dev/stdin /etc/totem/office-mqtt.password"},
    {"tls-key", "/etc/totem/office.key", "install -m 0600 office.key /etc/totem/office.key"},
    {"webhook-secret", "/etc/totem/office-webhook.secret",
     "install -m 0600 /dev/stdin /etc/totem/office-webhook.secret"},
    {"metrics-token", "/etc/totem/office-metrics.token",
     "install -m 0600 /dev/stdin /etc/totem/office-metrics.token"},
}};

std::string Guide() { return std::string(" (") + kSetupGuide + ")"; }

}  // namespace

std::string StepThatMakes(const std::string& path) {
    if (path.rfind(kCredentials, 0) == 0) {
        const std::string rest = path.substr(kCredentials.size());
        const auto slash = rest.find('/');
        // Exactly UNIT/NAME is taken: /run/credentials/a.service/tls-key gives unit a.service and
        // name tls-key. With no slash, or a second one, the path falls through to the guide.
        if (slash != std::string::npos && rest.find('/', slash + 1) == std::string::npos) {
            const std::string unit = rest.substr(0, slash), name = rest.substr(slash + 1);
            for (const auto& c : kCredentialSteps)
                if (c.name == name)
                    return "systemd l'y copie de " + std::string(c.source) +
                           " (LoadCredential=" + name + ":" + std::string(c.source) + " de " +
                           unit + ") ; écrivez ce fichier en root : " + std::string(c.command) +
                           Guide();
            // A name outside the table still gets its unit and LoadCredential= name, but no source
            // file or command.
            return "systemd l'y copie du fichier que nomme LoadCredential=" + name + ":… de " +
                   unit + Guide();
        }
    }
    return "voir " + std::string(kSetupGuide);
}

Result<void> CheckFilesPresent(const OfficeSettings& s,
                               const std::function<int(const std::string&)>& lookUp) {
    for (const std::string* path : {&s.mqtt.passwordFile, &s.tlsCertFile, &s.tlsKeyFile,
                                    &s.webhookSecretFile, &s.metricsTokenFile}) {
        // An empty path is a setting left out.
        if (path->empty()) continue;
        const int err = lookUp(*path);
        // ENOTDIR counts because a parent that is no folder cannot hold the file. Other errors,
        // such as EACCES elsewhere, do not count as absent.
        if (err == ENOENT || err == ENOTDIR || (err == EACCES && path->rfind(kCredentials, 0) == 0))
            return Fail(Code::Refused, *path + " : absent ; " + StepThatMakes(*path));
    }
    return {};
}

}  // namespace totem::office
