/*
 * Turns the agent's argument list into checked options, or into an error that says what was
 * refused. The arguments are parsed once against a table, then the parsed list is walked three
 * times: for the mode and the settings path, to load the settings file, and to lay the other
 * options over it. Because the file is loaded in its own pass, an option wins over the file
 * wherever it stands on the command line. The port and consistency checks come last, on the merged
 * result, so settings from the file and from options pass the same tests.
 */
#include "agent_options.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "border/names.h"
#include "border/number.h"
#include "cli/command_line.h"
#include "link/port_names.h"

namespace totem::agent {

// Plain text, tied to kSpecs by nothing but care: a new option needs an Id, a row in kSpecs, a
// branch in ReadAgentOptions and a line here. Defaults and limits quoted in the text must be
// changed here by hand too.
const char* const kAgentUsage =
    "usage : totem-agent [-c FICHIER] [--listen ADRESSE:PORT] [--state-dir DOSSIER]\n"
    "                    [--token-file FICHIER] [--refresh MIN] [--display ID=PORT]...\n"
    "        totem-agent -h | -V\n"
    "Service de la station : garde les prix, envoie les jeux de prix aux afficheurs\n"
    "à leur heure, tient le journal et sert l'API HTTP et la page.\n"
    "  -c, --config FICHIER   fichier de réglages TOML (/etc/totem/agent.toml pour le\n"
    "                         service) ; sans lui, un afficheur « totem » sur com1\n"
    "  --listen ADRESSE:PORT  adresse d'écoute (défaut 127.0.0.1:8421 ; port 0 : un\n"
    "                         port libre, écrit dans le journal du service)\n"
    "  --ready-file FICHIER   une fois prêt, y écrit son adresse (http://…/) pour\n"
    "                         les programmes qui l'attendent ; effacé à l'arrêt\n"
    "  --state-dir DOSSIER    dossier du journal (défaut $STATE_DIRECTORY, sinon\n"
    "                         $XDG_STATE_HOME/totem, sinon ~/.local/state/totem)\n"
    "  --token-file FICHIER   jeton d'accès de l'API (mode 0600) ; obligatoire sur\n"
    "                         toute adresse autre que 127.0.0.1\n"
    "  --refresh MIN          renvoie les prix affichés toutes les MIN minutes\n"
    "                         (défaut 15 ; 0 : jamais)\n"
    "  --journal-keep-days JOURS  les échanges plus anciens quittent le journal\n"
    "                         (défaut 400 ; 0 : jamais)\n"
    "  --station-name NOM     le nom de la station pour les gens (page, rapport,\n"
    "                         siège) : « Relais des Tilleuls »\n"
    "  --display ID=PORT      un afficheur (répétable) ; remplace ceux du fichier\n"
    "  --mqtt-url URL         courtier de la flotte, mqtt://hôte:port ou mqtts://hôte:port\n"
    "  --station NOM          nom de la station sur le courtier\n"
    "  --mqtt-username NOM, --mqtt-password-file FICHIER (mode 0600)\n"
    "  --mqtt-ca-file FICHIER, --mqtt-cert-file FICHIER, --mqtt-key-file FICHIER\n"
    "                         identité sur le courtier et certificats TLS\n"
#ifdef _WIN32
    "  --install, --uninstall installe le service Windows TotemAgent (réglages :\n"
    "                         -c, défaut %ProgramData%\\totem\\agent.toml), le retire\n"
    "  --service              lancé par le gestionnaire de services de Windows\n"
#endif
    "  -h, --help             affiche cette aide\n"
    "  -V, --version          affiche la version\n"
    "Code de sortie : 0 arrêté par SIGTERM, SIGINT ou SIGHUP ; 1 journal ou\n"
    "adresse d'écoute indisponible ; 2 réglages refusés.\n";

namespace {

// Options with a short form use that letter as their id. The others count up from 1000, above any
// character code, so the two groups cannot collide: kStateDir is 1001, kTokenFile 1002.
enum Id {
    kConfig = 'c',
    kHelp = 'h',
    kVersion = 'V',
    kListen = 1000,
    kStateDir,
    kTokenFile,
    kRefresh,
    kDisplay,
    kMqttUrl,
    kStation,
    kMqttUsername,
    kMqttPasswordFile,
    kMqttCaFile,
    kMqttCertFile,
    kMqttKeyFile,
    kReadyFile,
    kInstall,
    kUninstall,
    kService,
    kJournalKeepDays,
    kStationName,
};

// Each row gives the long name, the short letter (0 for none), whether a value follows, and the id
// tested below. Rows may stand in any order, since the id is what links them to the code. The
// three service options are in the table on every platform, though the usage text lists them on
// Windows alone.
constexpr cli::OptionDef kSpecs[] = {
    {"config", 'c', true, kConfig},
    {"listen", 0, true, kListen},
    {"state-dir", 0, true, kStateDir},
    {"token-file", 0, true, kTokenFile},
    {"refresh", 0, true, kRefresh},
    {"journal-keep-days", 0, true, kJournalKeepDays},
    {"display", 0, true, kDisplay},
    {"station-name", 0, true, kStationName},
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
    {"mqtt-url", 0, true, kMqttUrl},
    {"station", 0, true, kStation},
    {"mqtt-username", 0, true, kMqttUsername},
    {"mqtt-password-file", 0, true, kMqttPasswordFile},
    {"mqtt-ca-file", 0, true, kMqttCaFile},
    {"mqtt-cert-file", 0, true, kMqttCertFile},
    {"mqtt-key-file", 0, true, kMqttKeyFile},
    {"ready-file", 0, true, kReadyFile},
    {"install", 0, false, kInstall},
    {"uninstall", 0, false, kUninstall},
    {"service", 0, false, kService},
};

// Binary mode keeps the bytes as they are on disk, without newline conversion on Windows. An empty
// file gives an empty string, not nullopt: copying nothing sets a failure flag on the output
// stream, while only the input stream is tested.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

}  // namespace

Result<AgentOptions> ReadAgentOptions(const std::vector<std::string>& args) {
    const auto Refuse = [](std::string words) { return Fail(Code::Refused, std::move(words)); };
    const cli::CommandLine line = cli::ParseCommandLine(args, kSpecs);
    if (!line.ok) return Refuse(line.error);
    AgentOptions out;
    // This pass settles what the later ones depend on and checks no value. Each match overwrites
    // the one before, so the last of --install and --uninstall wins, and configPath keeps the last
    // --config. --service is left for the final pass: if it were set here, the service would count
    // as installing and skip its settings file.
    for (const auto& o : line.options) {
        if (o.id == kHelp) out.help = true;
        if (o.id == kVersion) out.version = true;
        if (o.id == kInstall) out.service = ServiceAction::Install;
        if (o.id == kUninstall) out.service = ServiceAction::Uninstall;
        if (o.id == kConfig) out.configPath = o.value;
    }
    // Installing names the settings file; it need not exist yet.
    const bool installing = out.service != ServiceAction::None;
    // With --config repeated, the files are read in the order given, each parse receiving the
    // configuration built so far.
    for (const auto& o : line.options) {
        if (o.id != kConfig || installing) continue;
        const auto text = ReadFile(o.value);
        if (!text) return Refuse(o.value + " : fichier illisible");
        // The move leaves out.config hollow until the assignment below refills it. On an error the
        // function returns without using it again.
        auto read = ParseConfigText(*text, o.value, std::move(out.config));
        if (!read) return tl::unexpected(read.error());
        out.config = std::move(*read);
    }
    // Run is not set yet, so the service test matches only Install and Uninstall. In these modes
    // the values of the remaining options are not checked.
    if (out.help || out.version || out.service != ServiceAction::None) return out;

    // Gathered apart from out.config so that the file's displays are replaced as a whole, not
    // added to: three in the file and two --display options leave two.
    std::vector<DisplayConfig> displays;
    for (const auto& o : line.options) {
        switch (o.id) {
            case kListen:
                // Parsed only to check it, so that the refusal can name the option. The text
                // itself is kept, and AgentRuntime parses it again.
                if (!ParseListen(o.value)) {
                    return Refuse(
                        cli::BadValue(*o.def, o.value, "n'est pas une adresse IPv4:PORT"));
                }
                out.config.listen = o.value;
                break;
            case kStateDir: out.config.stateDir = o.value; break;
            // The MQTT binding checks these when it starts.
            case kMqttUrl: out.config.mqtt.url = o.value; break;
            case kStation: out.config.mqtt.station = o.value; break;
            case kMqttUsername: out.config.mqtt.username = o.value; break;
            case kMqttPasswordFile: out.config.mqtt.passwordFile = o.value; break;
            case kMqttCaFile: out.config.mqtt.caFile = o.value; break;
            case kMqttCertFile: out.config.mqtt.certFile = o.value; break;
            case kMqttKeyFile: out.config.mqtt.keyFile = o.value; break;
            case kTokenFile: out.config.tokenFile = o.value; break;
            case kStationName:
                if (!border::IsValidStationLabel(o.value)) {
                    return Refuse(cli::BadValue(
                        *o.def, o.value,
                        "n'est pas un nom de 1 à " + std::to_string(border::kMaxStationLabel) +
                            " caractères sans caractère de contrôle"));
                }
                out.config.stationName = o.value;
                break;
            case kReadyFile: out.readyFile = o.value; break;
            case kService: out.service = ServiceAction::Run; break;
            case kRefresh: {
                // 1440 minutes is one day. Zero is accepted and means that prices are not sent
                // again on a timer.
                const auto minutes = border::ParseNumber(o.value, 1440);
                if (!minutes) {
                    return Refuse(cli::BadValue(*o.def, o.value,
                                                "n'est pas un nombre de minutes de 0 à 1440"));
                }
                out.config.refreshMinutes = static_cast<int>(*minutes);
                break;
            }
            case kJournalKeepDays: {
                // The limit and the message share one constant, so they cannot drift apart.
                const auto days = border::ParseNumber(o.value, kMaxJournalKeepDays);
                if (!days) {
                    return Refuse(cli::BadValue(*o.def, o.value,
                                                "n'est pas un nombre de jours de 0 à " +
                                                    std::to_string(kMaxJournalKeepDays)));
                }
                out.config.journalKeepDays = static_cast<int>(*days);
                break;
            }
            case kDisplay: {
                const auto d = ParseDisplayOption(o.value);
                if (!d) {
                    return Refuse(cli::BadValue(
                        *o.def, o.value, "n'est pas ID=PORT (ID : lettres, chiffres, _ ou -)"));
                }
                displays.push_back(*d);
                break;
            }
            // Only --config arrives here: the other options without a case made the function
            // return before this loop.
            default: break;
        }
    }
    // Displays come from the options first, then from the file, then from the built-in default, so
    // the list is not left empty for want of settings.
    if (!displays.empty()) out.config.displays = displays;
    if (out.config.displays.empty()) out.config.displays = DefaultDisplays();
    for (const DisplayConfig& d : out.config.displays) {
        // Only a name this platform reads as a port: whether it opens is the
        // worker's business, each time it sends.
        if (!IsPortName(d.port))
            return Refuse("afficheur " + d.id + " : " + NoDeviceReason(d.port, {}));
    }
    // Run after the merge, because an option and a file that are each acceptable alone may not fit
    // together.
    if (auto r = CheckConfig(out.config); !r) return tl::unexpected(r.error());
    return out;
}

}  // namespace totem::agent
