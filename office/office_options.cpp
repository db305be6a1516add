/*
 * Turns the command line of totem-office into checked options. Constant tables describe the
 * commands and their options; the shared parser matches the words against them, and
 * ParseOfficeOptions then converts each value, stopping at the first one it refuses. Help and
 * version are settled before any error is reported. The tables, the identifiers and the switch
 * must agree: an option added to a table but not to the switch would be accepted and have no
 * effect.
 */
#include "office/office_options.h"

#include "border/number.h"
#include "cli/command_line.h"
#include "office/local_time.h"
#include "office/users.h"

namespace totem::office {

// Written by hand, not built from the tables below, so a change to a command or an option has to
// be made in both places.
const char* const kOfficeUsage =
    "usage : totem-office [--config FICHIER] user add NOM --role RÔLE [--password-fd N]\n"
    "        totem-office [--config FICHIER] user passwd NOM [--password-fd N]\n"
    "        totem-office [--config FICHIER] user remove NOM\n"
    "        totem-office [--config FICHIER] user list\n"
    "        totem-office [--config FICHIER] audit [--since DATE] [--csv] [--check]\n"
    "                     [--state-dir D]\n"
    "        totem-office [--config FICHIER] serve [--users-file F] [--state-dir D]\n"
    "                     [--ready-file F]\n"
    "Le siège : ses utilisateurs, son journal d'audit, son service.\n"
    "  --role RÔLE            lecture, auteur, valideur ou admin\n"
    "  --password-fd N        lit le mot de passe sur le descripteur N (0 : l'entrée\n"
    "                         standard) au lieu de le demander deux fois au terminal\n"
    "  --since DATE           l'audit depuis cette date (2026-12-24) ou cet instant (RFC 3339)\n"
    "  --csv                  l'audit en CSV (heures UTC et locales)\n"
    "  --check                vérifie la chaîne de l'audit : la première ligne changée,\n"
    "                         retirée ou ajoutée après coup\n"
    "  --config FICHIER       réglages (défaut : /etc/totem/office.toml s'il existe)\n"
    "  --users-file FICHIER   (user, serve) fichier des utilisateurs, à la place de celui\n"
    "                         des réglages\n"
    "  --state-dir DOSSIER    dossier du registre office.sqlite, à la place de celui des réglages\n"
    "  --ready-file FICHIER   (serve) y écrit l'adresse du service une fois à l'écoute\n"
    "  -h, --help             cette aide ; -V, --version : la version\n"
    "Sortie : 0 fait, 1 échec (fichier, registre, courtier), 2 saisie refusée.\n";

namespace {

// Starts at 256, above the letters 'h' and 'V' that serve as identifiers for the short options, so
// the two kinds cannot collide in the switch.
enum OptionId {
    kRole = 256,
    kPasswordFd,
    kSince,
    kCsv,
    kCheck,
    kConfig,
    kUsersFile,
    kStateDir,
    kReadyFile
};

constexpr cli::OptionDef kToolOptions[] = {
    {"config", 0, true, kConfig},
    {"help", 'h', false, 'h'},
    {"version", 'V', false, 'V'},
};
// The serve table has this option too, under the same identifier, so one case in the switch
// handles both.
constexpr cli::OptionDef kUserOptions[] = {{"users-file", 0, true, kUsersFile}};
constexpr cli::OptionDef kAddOptions[] = {{"role", 0, true, kRole},
                                          {"password-fd", 0, true, kPasswordFd}};
constexpr cli::OptionDef kPasswdOptions[] = {{"password-fd", 0, true, kPasswordFd}};
constexpr cli::OptionDef kAuditOptions[] = {{"since", 0, true, kSince},
                                            {"csv", 0, false, kCsv},
                                            {"check", 0, false, kCheck},
                                            {"state-dir", 0, true, kStateDir}};
constexpr cli::OptionDef kServeOptions[] = {{"users-file", 0, true, kUsersFile},
                                            {"state-dir", 0, true, kStateDir},
                                            {"ready-file", 0, true, kReadyFile}};

constexpr const char* kUserName = "nom d'utilisateur";
// Each identifier is an OfficeCommand value, cast back once the line is parsed. The commands with
// kUserName take a name as operand; list takes none.
constexpr cli::CommandDef kUserCommands[] = {
    {"add", kAddOptions, static_cast<int>(OfficeCommand::UserAdd), {}, kUserName},
    {"passwd", kPasswdOptions, static_cast<int>(OfficeCommand::UserPasswd), {}, kUserName},
    {"remove", {}, static_cast<int>(OfficeCommand::UserRemove), {}, kUserName},
    {"list", {}, static_cast<int>(OfficeCommand::UserList)},
};
// The user entry has 0 as its identifier because its subcommands carry the real OfficeCommand
// values.
constexpr cli::CommandDef kCommands[] = {
    {"user", kUserOptions, 0, kUserCommands},
    {"audit", kAuditOptions, static_cast<int>(OfficeCommand::Audit)},
    {"serve", kServeOptions, static_cast<int>(OfficeCommand::Serve)},
};

tl::unexpected<Error> Refuse(std::string why) { return Fail(Code::Refused, std::move(why)); }

}  // namespace

Result<OfficeOptions> ParseOfficeOptions(const std::vector<std::string>& args) {
    const cli::CommandLine line = cli::ParseCommandLine(args, kToolOptions, kCommands);
    OfficeOptions o;
    // --help and --version are honoured even when a word is missing.
    if (line.ok || line.incomplete) {
        // Two passes make help win over version whatever their order: "-V -h" gives help. The
        // options are returned untouched, so the default command of OfficeOptions is what stands
        // for help.
        for (const auto& p : line.options) {
            if (p.id == 'h') return o;
        }
        for (const auto& p : line.options) {
            if (p.id == 'V') {
                o.command = OfficeCommand::Version;
                return o;
            }
        }
    }
    // Comes after help and version, which an incomplete line may still ask for; any other
    // incomplete or wrong line ends here with the parser's own message.
    if (!line.ok) return Refuse(line.error);
    if (line.command == nullptr) return Refuse("commande manquante (user, audit ou serve)");
    o.command = static_cast<OfficeCommand>(line.command->id);
    // Tests the command's definition, not the word typed, so the name is checked for add, passwd
    // and remove alike, before any option value is looked at.
    if (line.command->operand != nullptr) {
        o.userName = line.operand;
        if (!ValidUserName(o.userName))
            return Refuse("nom d'utilisateur invalide « " + o.userName +
                          " » (1 à 32 caractères parmi a-z 0-9 . _ -, une lettre d'abord)");
    }
    for (const auto& p : line.options) {
        switch (p.id) {
            case kRole:
                o.role = ParseRole(p.value);
                if (!o.role)
                    return Refuse(cli::BadValue(
                        *p.def, p.value, "n'est pas un rôle (lecture, auteur, valideur, admin)"));
                break;
            case kPasswordFd: {
                // The upper bound also guarantees that the narrowing to int below loses nothing.
                // Descriptor 0 is valid, so the result is tested for presence and not for being
                // non-zero.
                const auto fd = border::ParseNumber(p.value, 1024);
                if (!fd)
                    return Refuse(
                        cli::BadValue(*p.def, p.value, "n'est pas un descripteur (0 à 1024)"));
                o.passwordFd = static_cast<int>(*fd);
                break;
            }
            case kSince:
                // A bare date means midnight in the machine's zone, while a full instant must
                // carry its offset; either way, what is kept is a single UTC instant.
                o.since = ParseDateOrTime(p.value);
                if (!o.since)
                    return Refuse(cli::BadValue(
                        *p.def, p.value,
                        "n'est ni une date (2026-12-24) ni un instant RFC 3339 avec son décalage"));
                break;
            case kCsv: o.csv = true; break;
            case kCheck: o.check = true; break;
            case kConfig: o.configFile = p.value; break;
            case kUsersFile: o.usersFile = p.value; break;
            case kStateDir: o.stateDir = p.value; break;
            case kReadyFile: o.readyFile = p.value; break;
        }
    }
    // Only add needs a role, and this can be judged only once all options are read. A missing
    // password descriptor is no error: the usage text says the password is then asked for at the
    // terminal.
    if (o.command == OfficeCommand::UserAdd && !o.role)
        return Refuse("user add : --role manquant (lecture, auteur, valideur ou admin)");
    return o;
}

}  // namespace totem::office
