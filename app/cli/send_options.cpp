/*
 * Turns the arguments of totem-send into a SendOptions, or into a French message at the first one
 * it refuses. One pass from left to right splits off an inline value, then tries the flags, the
 * port and the prices by exact name. Price texts are stored as typed; main converts them later.
 */
#include "send_options.h"

namespace totem {

const char* const kSendUsage =
    "usage : totem-send [--port NOM] [--sp98 T] [--sp95 T] [--super T] [--go T]\n"
    "                   [--gpl T] [--go-froid T] [--test-prices] [--trace]\n"
    "Envoie une trame de prix à l'afficheur et écrit la trame puis OK ou ko.\n"
    "  --port NOM      com1 à com255, ou le chemin d'un périphérique (défaut : com1)\n"
    "  --test-prices   part des six prix d'essai ; les prix donnés les remplacent\n"
    "  --trace         écrit chaque octet de l'échange sur la sortie d'erreur\n"
    "Sortie : 0 acquitté, 1 non acquitté ou port indisponible, 2 saisie refusée.\n";

namespace {

// The options that take a price, in product order.
constexpr const char* kPriceOptions[6] = {"--sp98", "--sp95", "--super",
                                          "--go",   "--gpl",  "--go-froid"};

}  // namespace

ParsedSendOptions ParseSendOptions(const std::vector<std::string>& args) {
    SendOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only the first = splits, and only after a leading --: "--port=com3" gives the name
        // "--port" and the value "com3", while "-h=x" stays whole and ends as an unknown option.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Advances i when it takes the next argument, so the loop does not read a value as an
        // option; call it once per option. "--sp98=" yields an empty text, not nullopt.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        if (name == "--test-prices" || name == "--trace" || name == "--help" || name == "-h") {
            if (inlineValue) return {std::nullopt, "l'option " + name + " ne prend pas de valeur"};
            if (name == "--test-prices")
                o.testPrices = true;
            else if (name == "--trace")
                o.trace = true;
            else
                o.help = true;
            continue;
        }
        std::optional<std::string>* target = nullptr;
        if (name == "--port") {
            const auto v = value();
            if (!v) return {std::nullopt, "il manque le nom du port après --port"};
            if (v->empty()) return {std::nullopt, "le nom du port est vide"};
            o.port = *v;
            continue;
        }
        for (int p = 0; p < 6; ++p) {
            if (name == kPriceOptions[p]) target = &o.prices[static_cast<std::size_t>(p)];
        }
        // value() has not run yet, so args[i] is still the option as typed, with its =value.
        if (target == nullptr) return {std::nullopt, "option inconnue : " + args[i]};
        const auto v = value();
        if (!v) return {std::nullopt, "il manque le prix après " + name};
        *target = *v;
    }
    return {o, {}};
}

}  // namespace totem
