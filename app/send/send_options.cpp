/*
 * Turns the arguments of totem-send into a SendOptions, or into one French sentence saying why
 * they are refused. A table built on first use describes the options, and the shared command-line
 * parser splits the arguments by it. Each option found is then checked and stored in command-line
 * order, and the first bad value ends the work. Rules about combinations come last, once every
 * option has been seen. No port is opened here, and prices are not compared with the price
 * pattern, which is only compiled and handed on.
 */
#include "send_options.h"

#include "app/cp1252.h"
#include "cli/command_line.h"
#include "link/port_names.h"

namespace totem {

// This text is written by hand and does not follow Defs(): a new option or product, or a changed
// default, has to be entered here as well.
const char* const kSendUsage =
    "usage : totem-send [-p NOM] [--sp98 T] [--sp95 T] [--super T] [--go T] [--gpl T]\n"
    "                   [--go-froid T] [--test-prices | --empty] [-t]\n"
    "                   [--price-pattern MOTIF] [--force] [--journal FICHIER | --no-journal]\n"
    "        totem-send --list-ports | -h | -V\n"
    "Envoie une trame de prix à l'afficheur et écrit la trame puis OK ou ko.\n"
    "  -p, --port NOM    com1 à com255, ou le chemin d'un périphérique (défaut : com1)\n"
    "  --sp98 T ... --go-froid T\n"
    "                    le prix d'un produit ; les produits non nommés ne sont pas envoyés\n"
    "  --test-prices     part des six prix d'essai ; les prix donnés les remplacent\n"
    "  --empty           envoie un bloc vide, qui efface l'afficheur\n"
    "  -t, --trace       écrit chaque octet de l'échange sur la sortie d'erreur\n"
    "  --price-pattern MOTIF\n"
    "                    le format des prix de l'afficheur, comme price_pattern de\n"
    "                    totem-agent (défaut : ^[0-9],[0-9]{3}$, soit 1,859)\n"
    "  --force           envoie aussi un prix qui n'est pas à ce format, ou hors de\n"
    "                    la plage plausible 0,500–3,500 € (une faute de frappe ?)\n"
    "  --journal FICHIER inscrit l'échange dans ce journal (défaut : celui de\n"
    "                    totem-agent, journal.sqlite de $XDG_STATE_HOME/totem ou\n"
    "                    ~/.local/state/totem)\n"
    "  --no-journal      n'inscrit l'échange dans aucun journal\n"
    "  --list-ports      montre ce qu'ouvre chaque nom com1 à com12, et les adaptateurs\n"
    "  -h, --help        affiche cette aide\n"
    "  -V, --version     affiche la version\n"
    "Code de sortie : 0 l'afficheur a acquitté ; 1 il n'a pas acquitté ; 2 ligne de\n"
    "commande ou prix refusés (aucun port ouvert) ; 3 le port n'a pas pu être ouvert\n"
    "ou réglé ; 4 acquitté, mais la sortie standard n'a pas pu être écrite ;\n"
    "128+N arrêté par le signal N, après la fin de l'échange.\n";

namespace {

// Options with a short form use its letter as their id; the others start at 1000, above any
// letter. kPrice has to stay last, because the products take the numbers from it upwards: it is
// 1007 here, so the third product gets 1009. An id added after it would collide with a price.
enum Id {
    kPort = 'p',
    kTrace = 't',
    kHelp = 'h',
    kVersion = 'V',
    kTestPrices = 1000,
    kEmpty,
    kListPorts,
    kJournal,
    kNoJournal,
    kPricePattern,
    kForce,
    kPrice,  // + the product's place in kProducts
};

// The options, with one per product named after its key ("--go-froid").
const std::vector<cli::OptionDef>& Defs() {
    static const std::vector<cli::OptionDef> defs = [] {
        // Static like the table itself, since the entries are built from c_str() pointers into
        // these strings, which must outlive this lambda. Each name is finished before its pointer
        // is taken.
        static std::array<std::string, kProducts.size()> priceNames;
        std::vector<cli::OptionDef> v{{"port", 'p', true, kPort}};
        for (std::size_t p = 0; p < kProducts.size(); ++p) {
            priceNames[p] = kProducts[p].key;
            // A key such as go_froid becomes go-froid, typed as --go-froid.
            for (char& c : priceNames[p]) c = c == '_' ? '-' : c;
            v.push_back({priceNames[p].c_str(), 0, true, kPrice + static_cast<int>(p)});
        }
        v.insert(v.end(), {{"test-prices", 0, false, kTestPrices},
                           {"empty", 0, false, kEmpty},
                           {"trace", 't', false, kTrace},
                           {"list-ports", 0, false, kListPorts},
                           {"journal", 0, true, kJournal},
                           {"no-journal", 0, false, kNoJournal},
                           {"price-pattern", 0, true, kPricePattern},
                           {"force", 0, false, kForce},
                           {"help", 'h', false, kHelp},
                           {"version", 'V', false, kVersion}});
        return v;
    }();
    return defs;
}

ParsedSendOptions Refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

// The result holds either options or an error, never both. When the parsed list has the same
// option twice, the later value replaces the earlier one.
ParsedSendOptions ParseSendOptions(const std::vector<std::string>& args) {
    const cli::CommandLine line = cli::ParseCommandLine(args, Defs());
    if (!line.ok) return Refused(line.error);
    SendOptions o;
    bool anyPrice = false;
    for (const auto& [id, def, value] : line.options) {
        switch (id) {
            case kPort:
                // "comN" or a device; whether it opens is for later.
                if (!IsPortName(value))
                    return Refused(cli::BadValue(
                        *def, value,
                        "n'est pas un port (com1 à com255, ou le chemin d'un périphérique)"));
                o.port = value;
                break;
            case kTrace: o.trace = true; break;
            case kHelp: o.help = true; break;
            case kVersion: o.version = true; break;
            case kTestPrices: o.testPrices = true; break;
            case kEmpty: o.empty = true; break;
            case kListPorts: o.listPorts = true; break;
            case kJournal: o.journal = value; break;
            case kNoJournal: o.noJournal = true; break;
            case kPricePattern: {
                // Compiled as soon as it is read, so a malformed pattern is refused even beside
                // --help.
                auto pattern = station::PricePattern::Compile(value);
                if (!pattern)
                    return Refused(cli::OptionName(*def) + " : " + platform::Said(pattern.error()));
                o.pattern = std::move(*pattern);
                break;
            }
            case kForce: o.force = true; break;
            // Whatever has no case above is taken for a price, and id - kPrice is its place in
            // kProducts: 1009 gives prices[2]. A new option in Defs() therefore needs its own
            // case, or its id would index outside the array.
            default: {
                const auto text = Utf8ToCp1252(value);
                if (!text)
                    return Refused(
                        cli::BadValue(*def, value, "contient un caractère hors de Windows-1252"));
                o.prices[static_cast<std::size_t>(id - kPrice)] = *text;
                anyPrice = true;
            }
        }
    }
    // These three need no price, so they leave before the checks below, which would refuse a lone
    // --help for want of one. Errors found in the loop still come first.
    if (o.help || o.version || o.listPorts) return {o, {}};
    if (o.noJournal && !o.journal.empty()) return Refused("--journal et --no-journal s'excluent");
    if (o.empty && (anyPrice || o.testPrices))
        return Refused("--empty envoie un bloc vide : il ne va pas avec un prix ni --test-prices");
    // A blank sign must be asked for: a script that lost its prices would
    // otherwise wipe the display.
    if (!o.empty && !anyPrice && !o.testPrices)
        return Refused("aucun prix donné : utilisez --empty pour envoyer un bloc vide");
    return {o, {}};
}

}  // namespace totem
