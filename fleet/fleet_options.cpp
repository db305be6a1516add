/*
 * Turns the arguments of totem-fleet into one FleetOptions, or into an Invalid refusal worded for
 * the user. The option tables and the commands go to cli::ParseCommandLine, whose result is a list
 * of ids with their values; a switch on the id checks and stores each value. Help and version
 * return at that point, and for the other commands CheckCommand then tests what the options must
 * satisfy together. The ids tie the tables to the switch, so a new option needs an id, a table
 * entry and a case.
 */
#include "fleet/fleet_options.h"

#include <algorithm>
#include <array>

#include "border/names.h"
#include "border/number.h"
#include "cli/command_line.h"
#include "wire/topics.h"

namespace totem::fleet {

// The limits and defaults quoted in this text are written a second time in the parsing below, such
// as 1 to 3600 for --wait and the default URL, so they have to change together.
const char* const kFleetUsage =
    "usage : totem-fleet [OPTIONS] push (--station S... | --all) [--display D] [--new]\n"
    "                    [--sp98 T] [--sp95 T] [--super T] [--go T] [--gpl T] [--go-froid T]\n"
    "                    [--at DATE] [--force] [--wait SECONDES] [--utc]\n"
    "        totem-fleet [OPTIONS] status [--json] [--utc]\n"
    "        totem-fleet [OPTIONS] forget --station S... [--display D]\n"
    "        totem-fleet [--config FICH] proposals\n"
    "        totem-fleet [--config FICH] approve --proposal N [--reason TEXTE]\n"
    "        totem-fleet [--config FICH] reject --proposal N --reason TEXTE\n"
    "Envoie des prix aux stations par le courtier MQTT et attend leur confirmation,\n"
    "montre l'état de chaque station, ou efface du courtier une station qui n'existe plus.\n"
    "Quand les réglages nomment un siège ([office] de fleet.toml), push y fait une\n"
    "proposition, qu'un valideur approuve (approve) ou refuse (reject) avant qu'elle parte.\n"
    "  --config FICH          réglages (défaut : ~/.config/totem/fleet.toml s'il existe)\n"
    "  --mqtt-url URL         mqtt://hôte:port ou mqtts://hôte:port (défaut : "
    "mqtt://127.0.0.1:1883)\n"
    "  --username NOM         nom d'utilisateur sur le courtier\n"
    "  --password-file FICH   fichier du mot de passe (mode 0600)\n"
    "  --ca-file FICH         autorités qui signent le certificat du courtier (mqtts)\n"
    "  --cert-file FICH, --key-file FICH   certificat client et sa clé (mqtts)\n"
    "  --station S            station visée (répétable) ; --all : toutes les stations connues\n"
    "  --display D            afficheur de chaque station (défaut : totem)\n"
    "  --new                  accepte une station ou un afficheur qui ne s'est jamais signalé\n"
    "  --at DATE              prend effet à cette date (RFC 3339, ex. 2026-12-24T06:00:00+01:00)\n"
    "  --force                envoie des prix hors du format de l'afficheur\n"
    "  --wait SECONDES        attente des confirmations, 1 à 3600 (défaut : 30)\n"
    "  --json                 état en JSON\n"
    "  --proposal N           la proposition du siège à approuver ou refuser\n"
    "  --reason TEXTE         le motif de la décision (obligatoire pour reject)\n"
    "  --utc                  heures en UTC (défaut : l'heure locale de chaque station)\n"
    "  -h, --help             cette aide ; -V, --version : la version\n"
    "Sortie : 0 tout appliqué, 1 une station n'a pas appliqué, 2 saisie refusée,\n"
    "3 courtier injoignable ou connexion refusée.\n";

namespace {

// Numbering starts at 256, above the values a one-byte character can take, so no id equals a short
// option's letter such as 'h' or 'V'.
enum OptionId {
    kUrl = 256,
    kUsername,
    kPasswordFile,
    kCaFile,
    kCertFile,
    kKeyFile,
    kHelp,
    kVersion,
    kStation,
    kAll,
    kDisplay,
    kNew,
    kAt,
    kForce,
    kWait,
    kJson,
    kUtc,
    kConfig,
    kProposal,
    kReason,
    // Has to stay last: the prices use kPrice0 + i, and those values have no names here. An id
    // added after it would equal the second product's, and its option would be mixed up with that
    // price.
    kPrice0,  // six in a row, in product order
};

constexpr cli::OptionDef kBrokerOptions[] = {
    {"mqtt-url", 0, true, kUrl},
    {"username", 0, true, kUsername},
    {"password-file", 0, true, kPasswordFile},
    {"ca-file", 0, true, kCaFile},
    {"cert-file", 0, true, kCertFile},
    {"key-file", 0, true, kKeyFile},
    {"config", 0, true, kConfig},
    {"help", 'h', false, kHelp},
    {"version", 'V', false, kVersion},
};

// One price option per product, named after its key: --go-froid.
const std::vector<cli::OptionDef>& PushOptions() {
    // Static because the definitions below keep pointers into these strings, which must live as
    // long as the table does. It also has to come before `defs`, whose initializer reads it.
    static const std::array<std::string, kProducts.size()> names = [] {
        std::array<std::string, kProducts.size()> n;
        for (std::size_t i = 0; i < kProducts.size(); ++i) {
            n[i] = kProducts[i].key;
            std::replace(n[i].begin(), n[i].end(), '_', '-');
        }
        return n;
    }();
    static const std::vector<cli::OptionDef> defs = [] {
        std::vector<cli::OptionDef> v{
            {"station", 0, true, kStation}, {"all", 0, false, kAll}, {"display", 0, true, kDisplay},
            {"new", 0, false, kNew},        {"at", 0, true, kAt},    {"force", 0, false, kForce},
            {"wait", 0, true, kWait},       {"utc", 0, false, kUtc},
        };
        // The offset i is the product's index, which the parsing recovers by subtracting kPrice0.
        for (std::size_t i = 0; i < names.size(); ++i)
            v.push_back({names[i].c_str(), 0, true, kPrice0 + static_cast<int>(i)});
        return v;
    }();
    return defs;
}

constexpr cli::OptionDef kStatusOptions[] = {
    {"json", 0, false, kJson},
    {"utc", 0, false, kUtc},
};

// Shared by approve and reject. That a reason is required for reject alone is settled in
// CheckCommand, not in this table.
constexpr cli::OptionDef kApproveOptions[] = {
    {"proposal", 0, true, kProposal},
    {"reason", 0, true, kReason},
};

constexpr cli::OptionDef kForgetOptions[] = {
    {"station", 0, true, kStation},
    {"display", 0, true, kDisplay},
};

// Each refusal made here carries Code::Invalid, which ExitFor turns into the usage exit code.
tl::unexpected<Error> Refuse(std::string words) { return Fail(Code::Invalid, std::move(words)); }

// What the command asks beyond its options' values.
Result<void> CheckCommand(const FleetOptions& o, bool hasPrice) {
    if (o.command == FleetCommand::Push) {
        // True when both or neither were given. With no --station and no --all, both sides are
        // false and the push is refused; with --all and one station, both sides are true and it is
        // refused as well.
        if (o.all == !o.stations.empty())
            return Refuse("push : donnez soit --station (une ou plusieurs), soit --all");
        // `hasPrice` records that a price option was seen, whatever its text, so the prices
        // themselves need not be searched.
        if (!hasPrice) return Refuse("push : aucun prix donné");
        // The size limit applies to the whole line and not to one price, so the prices are
        // composed into a payload first and that payload is checked.
        const std::string payload = ComposePayload(wire::FillPrices(o.set.prices, std::nullopt));
        if (CheckPayload(payload) == PayloadCheck::TooLong)
            return Refuse("push : les prix font plus de 45 octets sur la ligne");
        if (CheckPayload(payload) == PayloadCheck::BadCharacter)
            return Refuse(
                "push : un prix contient un caractère que la ligne ne transmet pas "
                "(ASCII imprimable seulement)");
    } else if (o.command == FleetCommand::Forget) {
        if (o.stations.empty()) return Refuse("forget : donnez la station (--station)");
    } else if (o.command == FleetCommand::Approve || o.command == FleetCommand::Reject) {
        const char* verb = o.command == FleetCommand::Approve ? "approve" : "reject";
        // The parsing refuses a written 0, which leaves 0 free to mean that --proposal was not
        // given.
        if (o.proposal == 0)
            return Refuse(std::string(verb) + " : donnez la proposition (--proposal)");
        if (o.command == FleetCommand::Reject && o.reason.empty())
            return Refuse("reject : donnez le motif (--reason)");
    }
    return {};
}

}  // namespace

// Unreachable, Lost, Refused and Tls share one exit code; only the error's words tell them apart.
ExitCode ExitFor(const Error& e) { return e.code == Code::Invalid ? kExitUsage : kExitBroker; }

// Values are checked in the order they come, and the first bad one ends the parsing, even beside
// --help. A repeated option keeps its last value, except --station, which adds to the list.
Result<FleetOptions> ParseFleetOptions(const std::vector<std::string>& args) {
    // Each command's id is its FleetCommand value, so the cast after the parsing gives the command
    // back without a lookup. A new command needs its entry here and, if it has requirements of its
    // own, a branch in CheckCommand.
    const cli::CommandDef commands[] = {
        {"push", PushOptions(), static_cast<int>(FleetCommand::Push)},
        {"status", kStatusOptions, static_cast<int>(FleetCommand::Status)},
        {"forget", kForgetOptions, static_cast<int>(FleetCommand::Forget)},
        {"proposals", {}, static_cast<int>(FleetCommand::Proposals)},
        {"approve", kApproveOptions, static_cast<int>(FleetCommand::Approve)},
        {"reject", kApproveOptions, static_cast<int>(FleetCommand::Reject)},
    };
    const cli::CommandLine line = cli::ParseCommandLine(args, kBrokerOptions, commands);
    if (!line.ok) return Refuse(line.error);

    FleetOptions o;
    o.mqtt.url = "mqtt://127.0.0.1:1883";
    bool help = false, version = false, hasPrice = false;
    for (const auto& p : line.options) {
        const std::string& value = p.value;
        switch (p.id) {
            case kHelp: help = true; break;
            case kVersion: version = true; break;
            case kUrl: o.mqtt.url = value; break;
            case kUsername: o.mqtt.username = value; break;
            case kPasswordFile: o.mqtt.passwordFile = value; break;
            case kCaFile: o.mqtt.caFile = value; break;
            case kCertFile: o.mqtt.certFile = value; break;
            case kKeyFile: o.mqtt.keyFile = value; break;
            case kStation:
                if (!border::IsValidName(value))
                    return Refuse(cli::BadValue(*p.def, value,
                                                "n'est pas un nom de station (lettres, chiffres, "
                                                "- _ .)"));
                o.stations.push_back(value);
                break;
            case kAll: o.all = true; break;
            case kDisplay:
                if (!border::IsValidName(value))
                    return Refuse(cli::BadValue(*p.def, value, "n'est pas un nom d'afficheur"));
                o.display = value;
                // Tells a display the user typed from the default name, even when the two texts
                // are the same.
                o.displayGiven = true;
                break;
            case kNew: o.allowNew = true; break;
            case kAt:
                // Stored before it is tested: on a refusal `o` is dropped whole, so the empty date
                // goes nowhere.
                o.set.at = platform::ParseRfc3339(value);
                if (!o.set.at)
                    return Refuse(cli::BadValue(*p.def, value,
                                                "n'est pas une date RFC 3339 avec son décalage "
                                                "(ex. 2026-12-24T06:00:00+01:00)"));
                break;
            case kForce: o.set.force = true; break;
            case kWait: {
                // ParseNumber gets the upper bound only, so the lower one is tested here: "0" is
                // refused. The bound also makes the cast to int lossless.
                const auto w = border::ParseNumber(value, 3600);
                if (!w || *w < 1)
                    return Refuse(cli::BadValue(*p.def, value,
                                                "n'est pas un nombre de secondes de 1 à 3600"));
                o.waitSeconds = static_cast<int>(*w);
                break;
            }
            case kJson: o.json = true; break;
            case kConfig: o.configFile = value; break;
            case kProposal: {
                const auto id = border::ParseNumber(value, 1'000'000'000);
                if (!id || *id == 0)
                    return Refuse(
                        cli::BadValue(*p.def, value, "n'est pas un numéro de proposition"));
                o.proposal = static_cast<std::int64_t>(*id);
                break;
            }
            case kReason:
                // The limit is in bytes, not characters: an "é" in UTF-8 counts for two. The error
                // quotes just the start of the text, so that a very long reason does not fill the
                // message.
                if (value.size() > 1000)
                    return Refuse(cli::BadValue(*p.def, value.substr(0, 20) + "…",
                                                "est trop long (1000 octets au plus)"));
                o.reason = value;
                break;
            case kUtc: o.utc = true; break;
            // The price options land here, and their offset from kPrice0 is the product's index:
            // kPrice0 + 2 fills prices[2]. The named ids before kPrice0 each have a case above;
            // one without a case would give a negative offset, which becomes a huge index once
            // cast.
            default:
                o.set.prices[static_cast<std::size_t>(p.id - kPrice0)] = value;
                hasPrice = true;
                break;
        }
    }
    // Comes before the test for a missing command, so that --help works alone. When both are
    // given, help wins over version, and CheckCommand is not run for either.
    if (help || version) {
        o.command = help ? FleetCommand::Help : FleetCommand::Version;
        return o;
    }
    if (line.command == nullptr)
        return Refuse("il manque la commande : push, status, forget, proposals, approve ou reject");
    o.command = static_cast<FleetCommand>(line.command->id);
    // Runs once all the options are stored, because its rules compare several of them and must not
    // depend on the order they were typed in.
    if (auto r = CheckCommand(o, hasPrice); !r) return tl::unexpected(r.error());
    return o;
}

}  // namespace totem::fleet
