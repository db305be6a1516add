#include "fleet/fleet_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>

#include "fleet/topics.h"

namespace totem::fleet {

const char* const kFleetUsage =
    "usage : totem-fleet [OPTIONS] push (--station S... | --all) [--display D]\n"
    "                    [--sp98 T] [--sp95 T] [--super T] [--go T] [--gpl T] [--go-froid T]\n"
    "                    [--at DATE] [--force] [--wait SECONDES]\n"
    "        totem-fleet [OPTIONS] status [--json]\n"
    "Envoie des prix aux stations par le courtier MQTT et attend leur confirmation,\n"
    "ou montre l'état de chaque station.\n"
    "  --mqtt-url URL         mqtt://hôte:port ou mqtts://hôte:port (défaut : "
    "mqtt://127.0.0.1:1883)\n"
    "  --username NOM         nom d'utilisateur sur le courtier\n"
    "  --password-file FICH   fichier du mot de passe (mode 0600)\n"
    "  --ca-file FICH         autorités qui signent le certificat du courtier (mqtts)\n"
    "  --cert-file FICH, --key-file FICH   certificat client et sa clé (mqtts)\n"
    "  --station S            station visée (répétable) ; --all : toutes les stations connues\n"
    "  --display D            afficheur de chaque station (défaut : totem)\n"
    "  --at DATE              prend effet à cette date (RFC 3339, ex. 2026-12-24T06:00:00+01:00)\n"
    "  --force                envoie des prix hors du format de l'afficheur\n"
    "  --wait SECONDES        attente des confirmations, 1 à 3600 (défaut : 30)\n"
    "  --json                 état en JSON\n"
    "  -h, --help             cette aide ; -V, --version : la version\n"
    "Sortie : 0 tout appliqué, 1 une station n'a pas appliqué, 2 saisie refusée,\n"
    "3 courtier injoignable ou connexion refusée.\n";

namespace {

enum OptionId {
    kUrl = 256,
    kUsername,
    kPasswordFile,
    kCaFile,
    kCertFile,
    kKeyFile,
    kStation,
    kAll,
    kDisplay,
    kAt,
    kForce,
    kWait,
    kJson,
    kPrice0,  // six in a row, in product order
};

ParsedFleetOptions Refuse(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

ParsedFleetOptions ParseFleetOptions(const std::vector<std::string>& args) {
    static const option kLong[] = {
        {"mqtt-url", required_argument, nullptr, kUrl},
        {"username", required_argument, nullptr, kUsername},
        {"password-file", required_argument, nullptr, kPasswordFile},
        {"ca-file", required_argument, nullptr, kCaFile},
        {"cert-file", required_argument, nullptr, kCertFile},
        {"key-file", required_argument, nullptr, kKeyFile},
        {"station", required_argument, nullptr, kStation},
        {"all", no_argument, nullptr, kAll},
        {"display", required_argument, nullptr, kDisplay},
        {"at", required_argument, nullptr, kAt},
        {"force", no_argument, nullptr, kForce},
        {"wait", required_argument, nullptr, kWait},
        {"json", no_argument, nullptr, kJson},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
    };
    // One price option per product, named after its key: --go-froid.
    static const std::vector<std::string> priceNames = [] {
        std::vector<std::string> names;
        for (const auto& p : kProducts) {
            std::string n = p.key;
            std::replace(n.begin(), n.end(), '_', '-');
            names.push_back(n);
        }
        return names;
    }();
    std::vector<option> longOptions(std::begin(kLong), std::end(kLong));
    for (std::size_t i = 0; i < priceNames.size(); ++i)
        longOptions.push_back(
            {priceNames[i].c_str(), required_argument, nullptr, kPrice0 + static_cast<int>(i)});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>("totem-fleet")};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    FleetOptions o;
    o.mqtt.url = "mqtt://127.0.0.1:1883";
    bool help = false, version = false, hasPrice = false;
    std::vector<int> seen;
    // getopt_long keeps its place in globals: start it afresh, and let it
    // print nothing (the caller prints our message).
    optind = 0;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv.data(), ":hV", longOptions.data(), nullptr)) != -1) {
        const std::string value = optarg != nullptr ? optarg : "";
        seen.push_back(c);
        switch (c) {
            case 'h': help = true; break;
            case 'V': version = true; break;
            case kUrl: o.mqtt.url = value; break;
            case kUsername: o.mqtt.username = value; break;
            case kPasswordFile: o.mqtt.passwordFile = value; break;
            case kCaFile: o.mqtt.caFile = value; break;
            case kCertFile: o.mqtt.certFile = value; break;
            case kKeyFile: o.mqtt.keyFile = value; break;
            case kStation:
                if (!ValidName(value))
                    return Refuse("--station : « " + value +
                                  " » n'est pas un nom de station (lettres, chiffres, - _ .)");
                o.stations.push_back(value);
                break;
            case kAll: o.all = true; break;
            case kDisplay:
                if (!ValidName(value))
                    return Refuse("--display : « " + value + " » n'est pas un nom d'afficheur");
                o.display = value;
                break;
            case kAt:
                o.set.at = agent::ParseRfc3339(value);
                if (!o.set.at)
                    return Refuse("--at : « " + value +
                                  " » n'est pas une date RFC 3339 avec son décalage "
                                  "(ex. 2026-12-24T06:00:00+01:00)");
                break;
            case kForce: o.set.force = true; break;
            case kWait: {
                char* end = nullptr;
                const long w = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || w < 1 || w > 3600)
                    return Refuse("--wait : « " + value +
                                  " » n'est pas un nombre de secondes de 1 à 3600");
                o.waitSeconds = static_cast<int>(w);
                break;
            }
            case kJson: o.json = true; break;
            case ':': return Refuse("il manque la valeur de " + std::string(argv[optind - 1]));
            case '?':
                return Refuse(
                    "option inconnue : " +
                    std::string(optopt != 0 ? std::string("-") + char(optopt) : argv[optind - 1]));
            default:
                o.set.prices[static_cast<std::size_t>(c - kPrice0)] = value;
                hasPrice = true;
                break;
        }
    }
    if (help || version) {
        o.command = help ? FleetCommand::Help : FleetCommand::Version;
        return {o, {}};
    }
    if (optind >= argc) return Refuse("il manque la commande : push ou status");
    const std::string command = argv[optind];
    if (optind + 1 < argc) return Refuse("argument en trop : " + std::string(argv[optind + 1]));

    auto given = [&](int id) {
        for (int s : seen) {
            if (s == id) return true;
        }
        return false;
    };
    if (command == "push") {
        o.command = FleetCommand::Push;
        if (given(kJson)) return Refuse("--json va avec status, pas avec push");
        if (o.all == !o.stations.empty())
            return Refuse("push : donnez soit --station (une ou plusieurs), soit --all");
        if (!hasPrice) return Refuse("push : aucun prix donné");
        const std::string payload = ComposePayload(o.set.prices);
        if (CheckPayload(payload) == PayloadCheck::TooLong)
            return Refuse("push : les prix font plus de 45 octets sur la ligne");
        if (CheckPayload(payload) == PayloadCheck::BadCharacter)
            return Refuse(
                "push : un prix contient un caractère que la ligne ne transmet pas "
                "(ASCII imprimable seulement)");
    } else if (command == "status") {
        o.command = FleetCommand::Status;
        for (int id : {kStation, kAll, kDisplay, kAt, kForce, kWait})
            if (given(id)) return Refuse("status ne prend que --json et les options du courtier");
        if (hasPrice) return Refuse("status ne prend pas de prix");
    } else {
        return Refuse("commande inconnue : " + command + " (push ou status)");
    }
    return {o, {}};
}

}  // namespace totem::fleet
