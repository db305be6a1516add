#include "office/office_options.h"

#include <array>

#include "border/number.h"
#include "cli/command_line.h"
#include "office/local_time.h"
#include "office/users.h"

namespace totem::office {

const char* const kOfficeUsage =
    "usage : totem-office user add NOM --role RÔLE [--password-fd N] [OPTIONS]\n"
    "        totem-office user passwd NOM [--password-fd N] [OPTIONS]\n"
    "        totem-office user remove NOM [OPTIONS]\n"
    "        totem-office user list [OPTIONS]\n"
    "        totem-office audit [--since DATE] [--csv] [OPTIONS]\n"
    "        totem-office serve [OPTIONS]\n"
    "Le siège : ses utilisateurs, son journal d'audit, son service.\n"
    "  --role RÔLE            lecture, auteur, valideur ou admin\n"
    "  --password-fd N        lit le mot de passe sur le descripteur N (0 : l'entrée\n"
    "                         standard) au lieu de le demander deux fois au terminal\n"
    "  --since DATE           l'audit depuis cette date (2026-12-24) ou cet instant (RFC 3339)\n"
    "  --csv                  l'audit en CSV (heures UTC et locales)\n"
    "  --config FICHIER       réglages (défaut : /etc/totem/office.toml s'il existe)\n"
    "  --users-file FICHIER   fichier des utilisateurs, à la place de celui des réglages\n"
    "  --state-dir DOSSIER    dossier du registre office.sqlite, à la place de celui des réglages\n"
    "  -h, --help             cette aide ; -V, --version : la version\n"
    "Sortie : 0 fait, 1 échec (fichier, registre, courtier), 2 saisie refusée.\n";

namespace {

enum OptionId { kRole = 256, kPasswordFd, kSince, kCsv, kConfig, kUsersFile, kStateDir };

constexpr std::array<cli::OptionDef, 9> kDefs{{
    {"role", 0, true, kRole},
    {"password-fd", 0, true, kPasswordFd},
    {"since", 0, true, kSince},
    {"csv", 0, false, kCsv},
    {"config", 0, true, kConfig},
    {"users-file", 0, true, kUsersFile},
    {"state-dir", 0, true, kStateDir},
    {"help", 'h', false, 'h'},
    {"version", 'V', false, 'V'},
}};

struct CommandWords {
    const char* first;
    const char* second;  // nullptr: one word
    bool takesName;
    OfficeCommand command;
    std::vector<int> allowed;  // options beyond --config, --help
};

const std::vector<CommandWords>& Commands() {
    static const std::vector<CommandWords> kCommands{
        {"user", "add", true, OfficeCommand::UserAdd, {kRole, kPasswordFd, kUsersFile}},
        {"user", "passwd", true, OfficeCommand::UserPasswd, {kPasswordFd, kUsersFile}},
        {"user", "remove", true, OfficeCommand::UserRemove, {kUsersFile}},
        {"user", "list", false, OfficeCommand::UserList, {kUsersFile}},
        {"audit", nullptr, false, OfficeCommand::Audit, {kSince, kCsv, kStateDir}},
        {"serve", nullptr, false, OfficeCommand::Serve, {kUsersFile, kStateDir}},
    };
    return kCommands;
}

tl::unexpected<std::string> Refuse(std::string why) { return tl::unexpected(std::move(why)); }

}  // namespace

tl::expected<OfficeOptions, std::string> ParseOfficeOptions(const std::vector<std::string>& args) {
    std::size_t words = 0;
    while (words < args.size() && !args[words].empty() && args[words][0] != '-') ++words;
    const cli::CommandLine line = cli::ParseCommandLine(
        std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(words), args.end()),
        kDefs);
    if (!line.ok) return Refuse(line.error);
    OfficeOptions o;
    for (const auto& p : line.options) {
        if (p.id == 'h') return o;
    }
    for (const auto& p : line.options) {
        if (p.id == 'V') {
            o.command = OfficeCommand::Version;
            return o;
        }
    }
    if (words == 0) return Refuse("commande manquante (user, audit ou serve)");

    const CommandWords* command = nullptr;
    for (const auto& c : Commands()) {
        if (args[0] != c.first) continue;
        if (c.second != nullptr && (words < 2 || args[1] != c.second)) continue;
        command = &c;
        break;
    }
    if (command == nullptr) {
        if (args[0] == "user")
            return Refuse(words < 2
                              ? "user : add, passwd, remove ou list ?"
                              : "user : « " + args[1] + " » inconnu (add, passwd, remove, list)");
        return Refuse("commande inconnue « " + args[0] + " » (user, audit ou serve)");
    }
    o.command = command->command;
    const std::size_t used = (command->second != nullptr ? 2 : 1) + (command->takesName ? 1 : 0);
    if (command->takesName) {
        const std::size_t at = command->second != nullptr ? 2 : 1;
        if (words <= at)
            return Refuse(std::string(command->first) + " " + command->second +
                          " : nom d'utilisateur manquant");
        o.userName = args[at];
        if (!ValidUserName(o.userName))
            return Refuse("nom d'utilisateur invalide « " + o.userName +
                          " » (1 à 32 caractères parmi a-z 0-9 . _ -, une lettre d'abord)");
    }
    if (words > used) return Refuse("argument en trop : « " + args[used] + " »");

    for (const auto& p : line.options) {
        const bool common = p.id == kConfig;
        bool allowed = common;
        for (int id : command->allowed) allowed = allowed || id == p.id;
        if (!allowed)
            return Refuse(cli::OptionName(*p.def) + " ne va pas avec « " + args[0] +
                          (command->second != nullptr ? std::string(" ") + command->second : "") +
                          " »");
        switch (p.id) {
            case kRole:
                o.role = ParseRole(p.value);
                if (!o.role)
                    return Refuse(cli::BadValue(
                        *p.def, p.value, "n'est pas un rôle (lecture, auteur, valideur, admin)"));
                break;
            case kPasswordFd: {
                const auto fd = border::ParseNumber(p.value, 1024);
                if (!fd)
                    return Refuse(
                        cli::BadValue(*p.def, p.value, "n'est pas un descripteur (0 à 1024)"));
                o.passwordFd = static_cast<int>(*fd);
                break;
            }
            case kSince:
                o.since = ParseDateOrTime(p.value);
                if (!o.since)
                    return Refuse(cli::BadValue(
                        *p.def, p.value,
                        "n'est ni une date (2026-12-24) ni un instant RFC 3339 avec son décalage"));
                break;
            case kCsv: o.csv = true; break;
            case kConfig: o.configFile = p.value; break;
            case kUsersFile: o.usersFile = p.value; break;
            case kStateDir: o.stateDir = p.value; break;
        }
    }
    if (o.command == OfficeCommand::UserAdd && !o.role)
        return Refuse("user add : --role manquant (lecture, auteur, valideur ou admin)");
    return o;
}

}  // namespace totem::office
