/*
 * Reads the agent's TOML settings over a given AgentConfig and stops at the first rule broken,
 * with a reason in French. ParseConfigText works on its own copy of the config: plain keys first,
 * then the tables, then CheckConfig for the rules that hold whatever the source. The order counts:
 * [competitors] is stored inside the declaration settings, so these are read before it, and the
 * competitors' band is computed once [guard] has been read. A refusal returns no config, so
 * half-read values go no further.
 */
#include "agent/config.h"

#include <cmath>
#include <set>

#include "border/loopback.h"
#include "border/names.h"
#include "border/number.h"
#include "border/toml_settings.h"
#include "fleet/mqtt_table.h"
#include "station/price_check.h"

namespace totem::agent {

namespace {

using border::KnownKeys;
using border::TomlRefusal;
using border::TomlResult;

tl::unexpected<Error> Refuse(std::string words) { return Fail(Code::Refused, std::move(words)); }
// Brings a border refusal into the agent's error type, so that callers handle one type whichever
// layer refused.
tl::unexpected<Error> Refuse(const border::Error<border::Code>& e) {
    return tl::unexpected(platform::As(Code::Refused, e));
}

// The file's list replaces the one in `out`, it does not add to it. After a refusal `out` holds
// just the entries before the bad one, so the caller must drop it, as ParseConfigText does. An id
// given twice passes here and is caught by CheckConfig.
TomlResult ReadDisplays(const toml::node& node, const std::string& file,
                        std::vector<DisplayConfig>& out) {
    // A single [display] table is not an array and is refused here. The loop dereferences
    // as_table() unchecked, which relies on this test.
    const toml::array* list = node.as_array();
    if (list == nullptr || !list->is_array_of_tables()) {
        return TomlRefusal(file, node.source(),
                           "« display » doit être une liste de tables [[display]]");
    }
    out.clear();
    for (const toml::node& entry : *list) {
        const toml::table& t = *entry.as_table();
        DisplayConfig d;
        // Set before the keys are read, so that an entry without « price_pattern » keeps the
        // default.
        d.pricePattern = station::kDefaultPricePattern;
        if (auto r =
                KnownKeys(t, {"id", "port", "price_pattern"}, file, " dans [[display]]")
                    .and_then([&] {
                        return border::ReadTexts(
                            t,
                            {{"id", &d.id}, {"port", &d.port}, {"price_pattern", &d.pricePattern}},
                            file);
                    });
            !r)
            return r;
        if (d.id.empty() || d.port.empty()) {
            return TomlRefusal(file, entry.source(), "un [[display]] demande « id » et « port »");
        }
        if (!border::IsValidDisplayId(d.id)) {
            return TomlRefusal(file, entry.source(),
                               "identifiant d'afficheur invalide « " + d.id + " »");
        }
        // Compiled only to find a bad pattern while its line is known; the config keeps the text.
        // Without the key in the entry, the refusal points at the entry itself.
        if (const auto pattern = station::PricePattern::Compile(d.pricePattern); !pattern) {
            const toml::node* n = t.get("price_pattern");
            return TomlRefusal(file, (n != nullptr ? *n : entry).source(),
                               platform::Said(pattern.error()));
        }
        out.push_back(std::move(d));
    }
    return {};
}

// A number of the file, whole or not; nullopt for any other value.
std::optional<double> NumberOf(const toml::node& n) {
    // TOML holds 2 and 2.0 as different types and value_exact converts neither, so both are tried;
    // a text or a boolean ends as nullopt.
    if (const auto i = n.value_exact<std::int64_t>()) return static_cast<double>(*i);
    if (const auto d = n.value_exact<double>()) return *d;
    return std::nullopt;
}

// [guard]: prices in €/L, shares in percent.
TomlResult ReadGuard(const toml::node& node, const std::string& file, wire::GuardSettings& out) {
    const toml::table* t = node.as_table();
    if (t == nullptr) return TomlRefusal(file, node.source(), "« guard » doit être une table [guard]");
    if (auto r = KnownKeys(*t, {"min", "max", "max_move", "max_gap_to_median"}, file,
                           " dans [guard]");
        !r)
        return r;
    // One row for each key: its bounds in the file's unit, the factor to the stored unit, and one
    // target, the other pointer being null. A « min » of 1.25 €/L is stored as 1250000 micros, a «
    // max_move » of 2.5 % as 250 basis points.
    struct Key {
        const char* name;
        double low, high, scale;
        std::int64_t* micros;
        int* basisPoints;
        const char* words;
    };
    // Start from the limits already set, so that a file giving only « min » is still compared with
    // the current « max ». Both reach `out` only once their order holds.
    std::int64_t minMicros = out.minMicros, maxMicros = out.maxMicros;
    const Key keys[] = {
        {"min", 0.001, 999, 1e6, &minMicros, nullptr, "un prix en €/L de 0,001 à 999"},
        {"max", 0.001, 999, 1e6, &maxMicros, nullptr, "un prix en €/L de 0,001 à 999"},
        {"max_move", 0.01, 100, 100, nullptr, &out.maxMoveBasisPoints,
         "une part en % de 0,01 à 100"},
        {"max_gap_to_median", 0.01, 100, 100, nullptr, &out.maxGapToMedianBasisPoints,
         "une part en % de 0,01 à 100"},
    };
    for (const Key& k : keys) {
        const toml::node* n = t->get(k.name);
        if (n == nullptr) continue;
        const auto v = NumberOf(*n);
        if (!v || *v < k.low || *v > k.high)
            return TomlRefusal(file, n->source(),
                               std::string("« ") + k.name + " » dans [guard] doit être " + k.words);
        // Rounded, not cut: a decimal such as 1.259 has no exact double, and a product a hair
        // under 1259000 would lose a whole unit in a plain cast.
        const auto scaled = static_cast<std::int64_t>(std::llround(*v * k.scale));
        if (k.micros) *k.micros = scaled;
        if (k.basisPoints) *k.basisPoints = static_cast<int>(scaled);
    }
    if (minMicros >= maxMicros)
        return TomlRefusal(file, node.source(), "dans [guard], « min » doit être inférieur à « max »");
    out.minMicros = minMicros;
    out.maxMicros = maxMicros;
    return {};
}

}  // namespace

std::string StationNameRefusal() {
    return "« station_name » doit être un texte de 1 à " +
           std::to_string(border::kMaxStationLabel) + " caractères, sans caractère de contrôle";
}

std::string ServiceStateDir(const AgentConfig& config) {
    if (!config.stateDir.empty()) return config.stateDir;
#ifdef _WIN32
    return platform::SystemStateDir();
#else
    return "/var/lib/totem";
#endif
}

std::vector<DisplayConfig> DefaultDisplays() {
    return {{"totem", "com1", station::kDefaultPricePattern}};
}

Result<AgentConfig> ParseConfigText(std::string_view text, const std::string& fileName,
                                    AgentConfig config) {
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        return Refuse(TomlRefusal(fileName, e.source(), std::string(e.description())).value());
    }
    if (auto r = KnownKeys(root,
                           {"listen", "state_dir", "token_file", "refresh_minutes",
                            "journal_keep_days", "station_name", "display", "mqtt",
                            "declaration", "competitors", "guard"},
                           fileName, "")
                     .and_then([&] {
                         return border::ReadTexts(root,
                                                  {{"listen", &config.listen},
                                                   {"state_dir", &config.stateDir},
                                                   {"token_file", &config.tokenFile},
                                                   {"station_name", &config.stationName}},
                                                  fileName);
                     });
        !r)
        return Refuse(r.error());
    // Checked only when the file has the key, so that the refusal can name its line. An address
    // that was already in `config` waits for CheckConfig.
    if (const toml::node* n = root.get("listen"); n && !ParseListen(config.listen)) {
        return Refuse(TomlRefusal(fileName, n->source(),
                                  "adresse d'écoute invalide « " + config.listen + " »")
                          .value());
    }
    // A name written in the file must be a valid label, whereas CheckConfig lets an empty one
    // through as none given.
    if (const toml::node* n = root.get("station_name");
        n && !border::IsValidStationLabel(config.stationName)) {
        return Refuse(TomlRefusal(fileName, n->source(), StationNameRefusal()).value());
    }
    // ReadWhole fills 64-bit values, so the current settings are copied out and back. The bounds,
    // 1440 and kMaxJournalKeepDays, make the narrowing to int lossless.
    std::int64_t refresh = config.refreshMinutes, keepDays = config.journalKeepDays;
    if (auto r =
            border::ReadWhole(root, "refresh_minutes", 0, 1440, fileName, refresh).and_then([&] {
                return border::ReadWhole(root, "journal_keep_days", 0, kMaxJournalKeepDays,
                                         fileName, keepDays);
            });
        !r)
        return Refuse(r.error());
    config.refreshMinutes = static_cast<int>(refresh);
    config.journalKeepDays = static_cast<int>(keepDays);
    if (const toml::node* n = root.get("display")) {
        if (auto r = ReadDisplays(*n, fileName, config.displays); !r) return Refuse(r.error());
    }
    if (const toml::node* n = root.get("mqtt")) {
        if (auto r = fleet::ReadMqttTable(*n, fileName, "[mqtt]", true, config.mqtt); !r)
            return tl::unexpected(platform::As(Code::Refused, r.error()));
    }
    if (const toml::node* n = root.get("declaration")) {
        auto d = declaration::ParseDeclarationSettings(*n, fileName);
        if (!d) return tl::unexpected(platform::As(Code::Refused, d.error()));
        config.declaration = std::move(*d);
    }
    // The test looks at `config`, not at the file: declaration settings already in the config
    // passed in are enough.
    if (const toml::node* n = root.get("competitors")) {
        // Read from the declaration's feed: there is none without it.
        if (!config.declaration) {
            return Refuse(TomlRefusal(fileName, n->source(),
                                      "[competitors] demande une section [declaration] (le flux "
                                      "où lire les stations voisines)")
                              .value());
        }
        auto c = declaration::ParseCompetitorSettings(*n, fileName);
        if (!c) return tl::unexpected(platform::As(Code::Refused, c.error()));
        config.declaration->competitors = std::move(*c);
    }
    if (const toml::node* n = root.get("guard")) {
        if (auto r = ReadGuard(*n, fileName, config.guard); !r) return Refuse(r.error());
    }
    // Micros become thousandths, rounded inwards so that the band is never wider than the guard: a
    // minimum of 1000500 gives 1001, a maximum of 2500900 gives 2500. This runs without a [guard]
    // table too, on the limits `config` already had.
    if (config.declaration && config.declaration->competitors) {
        // The competitors' figures count what the guard lets through: its
        // band, to the thousandth a feed's price has.
        config.declaration->competitors->band = {(config.guard.minMicros + 999) / 1000,
                                                 config.guard.maxMicros / 1000};
    }
    // CheckConfig sees values, not TOML nodes, so its words get the file's name but no line. An id
    // declared twice is refused this way.
    if (auto r = CheckConfig(config); !r)
        return tl::unexpected(
            Error{Code::Refused, fileName + ": " + r.error().words, r.error().system});
    return config;
}

Result<void> CheckConfig(const AgentConfig& config) {
    if (!ParseListen(config.listen))
        return Refuse("adresse d'écoute invalide « " + config.listen + " »");
    // The same range as in the file, for a value that reached the config by another way.
    if (config.refreshMinutes < 0 || config.refreshMinutes > 1440) {
        return Refuse("l'intervalle de rafraîchissement doit aller de 0 à 1440 minutes");
    }
    if (config.journalKeepDays < 0 || config.journalKeepDays > kMaxJournalKeepDays) {
        return Refuse("la durée de conservation du journal doit aller de 0 à " +
                      std::to_string(kMaxJournalKeepDays) + " jours");
    }
    if (!config.stationName.empty() && !border::IsValidStationLabel(config.stationName))
        return Refuse(StationNameRefusal());
    std::set<std::string> ids;
    for (const DisplayConfig& d : config.displays) {
        if (!border::IsValidDisplayId(d.id))
            return Refuse("identifiant d'afficheur invalide « " + d.id + " »");
        if (!ids.insert(d.id).second) return Refuse("afficheur « " + d.id + " » déclaré deux fois");
        if (const auto pattern = station::PricePattern::Compile(d.pricePattern); !pattern)
            return tl::unexpected(platform::As(Code::Refused, pattern.error()));
    }
    return {};
}

std::optional<DisplayConfig> ParseDisplayOption(std::string_view text) {
    const auto eq = text.find('=');
    // Split at the first "=", so a port may hold one itself: "a=b=c" gives id "a" and port "b=c".
    // "totem=" is refused for its empty port; an empty id is left to the id check below.
    if (eq == std::string_view::npos || eq + 1 == text.size()) return std::nullopt;
    DisplayConfig d{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)),
                    station::kDefaultPricePattern};
    if (!border::IsValidDisplayId(d.id)) return std::nullopt;
    return d;
}

bool IsTokenFree(const std::string& host) {
    const auto a = border::ParseIpv4(host);
    return a && *a == 0x7F000001;
}

}  // namespace totem::agent
