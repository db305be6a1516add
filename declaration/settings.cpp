/*
 * Turns the two TOML sections into checked settings, or into one error that names the file and
 * line. Both parsers take the same path: the node must be a table, unknown keys are refused before
 * a value is read, then the keys are read one by one onto a struct that already holds its
 * defaults, so an absent optional key leaves its default. The first refusal ends the reading and
 * the half-filled struct is dropped. The helpers keep no state between calls.
 */
#include "settings.h"

#include <algorithm>
#include <set>

#include "border/toml_settings.h"
#include "feed_url.h"
#include "platform/state_dir.h"

namespace totem::declaration {

namespace {

using Refusal = tl::unexpected<Error>;

// The TOML helpers' refusal, "FILE:LINE: why", as this section's.
Result<void> Refused(const border::TomlResult& r) {
    if (r) return {};
    return Refusal(platform::As(Code::Settings, r.error()));
}

// Builds the refusal from the node's own position, as in "FILE:12: why", so callers pass the most
// precise node they have: the faulty value, or the section when a key is absent.
Refusal At(const std::string& file, const toml::node& node, const std::string& why) {
    return Refusal(Error{
        Code::Settings, file + ":" + std::to_string(node.source().begin.line) + ": " + why, {}});
}

Result<void> UnknownKey(const toml::table& t, const std::set<std::string_view>& known,
                        const std::string& file, const std::string& where) {
    return Refused(border::KnownKeys(t, known, file, " dans " + where));
}

// Accepts 1 to 12 ASCII digits. Leading zeros count as part of the id; since a TOML whole number
// cannot start with 0, such an id has to be written as a text.
bool IsPdvId(std::string_view id) {
    if (id.empty() || id.size() > 12) return false;
    for (const char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A station's id as the settings may write it: a text or a whole number;
// empty for anything else.
std::string PdvIdOf(const toml::node& n) {
    if (n.is_integer()) {
        const auto v = n.value<std::int64_t>();
        // Zero and negative numbers become the empty text, which IsPdvId refuses, so callers need
        // one test for all the bad forms.
        return v && *v > 0 ? std::to_string(*v) : std::string();
    }
    const auto text = n.value<std::string>();
    return n.is_string() && text ? *text : std::string();
}

Result<void> Minutes(const toml::table& t, std::string_view key, int low, int high,
                     const std::string& file, std::chrono::minutes& out) {
    // Starts from the caller's value rather than 0, because whatever v holds after a success is
    // written back to `out`. On a refusal `out` is left as it was.
    std::int64_t v = out.count();
    auto r = Refused(border::ReadWhole(t, key, low, high, file, v, " (minutes)"));
    if (r) out = std::chrono::minutes(v);
    return r;
}

Result<void> ReadMapping(const toml::node& node, const std::string& file, FuelMapping& mapping) {
    const toml::table* t = node.as_table();
    if (t == nullptr) {
        return At(file, node, "« mapping » doit être une table [declaration.mapping]");
    }
    // The accepted keys come from kProducts itself, so a product added there is accepted here too.
    std::set<std::string_view> products;
    for (const Product& p : kProducts) products.insert(p.key);
    if (auto r = UnknownKey(*t, products, file, "[declaration.mapping]"); !r) return r;
    // Walks the products rather than the table's entries, so that i is both the product's index
    // and its slot in `mapping`. A product the table does not name keeps the fuel it had on entry.
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        const toml::node* n = t->get(kProducts[i].key);
        if (n == nullptr) continue;
        const auto name = n->value<std::string>();
        if (!n->is_string() || !name) {
            return At(file, *n, std::string("« ") + kProducts[i].key + " » doit être un texte");
        }
        // An empty text differs from an absent key: `gpl = ""` clears the default fuel of that
        // slot, where no `gpl` line at all would keep it.
        if (name->empty()) {
            mapping[i].reset();
            continue;
        }
        const auto fuel = ParseFuel(*name);
        if (!fuel) {
            return At(file, *n,
                      "carburant inconnu « " + *name +
                          " » (Gazole, SP95, E85, GPLc, E10, SP98, ou \"\" pour aucun)");
        }
        mapping[i] = fuel;
    }
    return {};
}

}  // namespace

Result<DeclarationSettings> ParseDeclarationSettings(const toml::node& section,
                                                     const std::string& fileName) {
    const toml::table* t = section.as_table();
    if (t == nullptr)
        return At(fileName, section, "« declaration » doit être une table [declaration]");
    // Checked before the required keys, so a misspelt "pdv_id" is reported as an unknown key
    // rather than as a missing one.
    if (auto r = UnknownKey(
            *t, {"pdv_id", "source", "ca_file", "period_minutes", "grace_minutes", "mapping"},
            fileName, "[declaration]");
        !r) {
        return Refusal(r.error());
    }
    DeclarationSettings s;
    const toml::node* id = t->get("pdv_id");
    if (id == nullptr) {
        return At(fileName, section,
                  "[declaration] demande « pdv_id » (l'identifiant de la station)");
    }
    s.pdvId = PdvIdOf(*id);
    if (!IsPdvId(s.pdvId)) {
        return At(fileName, *id, "« pdv_id » doit être l'identifiant de la station : des chiffres");
    }
    const toml::node* source = t->get("source");
    const auto sourceText = source ? source->value<std::string>() : std::nullopt;
    if (source == nullptr || !source->is_string() || !sourceText) {
        // A missing key has no node of its own, so the error then points at the section; a value
        // of the wrong type is reported at its own line.
        return At(fileName, source ? *source : section,
                  "[declaration] demande « source » : une adresse http(s) ou un chemin de fichier");
    }
    s.source = *sourceText;
    // The kind of source picks the rule: a URL has to parse, anything else has to be an absolute
    // path. A relative path would depend on the directory the process runs in.
    if (IsUrlSource(s.source) ? !ParseFeedUrl(s.source) : !platform::PathOfUtf8(s.source).is_absolute()) {
        return At(fileName, *source,
                  "« source » doit être une adresse http:// ou https:// valide, ou un chemin "
                  "absolu : « " +
                      s.source + " »");
    }
    if (const toml::node* n = t->get("ca_file")) {
        const auto v = n->value<std::string>();
        if (!n->is_string() || !v || v->empty() || (*v)[0] != '/') {
            return At(fileName, *n, "« ca_file » doit être un chemin absolu");
        }
        s.caFile = *v;
    }
    // The period cannot be 0 but the grace can, which allows no lag at all. The upper bound of
    // both, 1440 minutes, is one day.
    if (auto r = Minutes(*t, "period_minutes", 1, 1440, fileName, s.period); !r)
        return Refusal(r.error());
    if (auto r = Minutes(*t, "grace_minutes", 0, 1440, fileName, s.grace); !r)
        return Refusal(r.error());
    if (const toml::node* n = t->get("mapping")) {
        if (auto r = ReadMapping(*n, fileName, s.mapping); !r) return Refusal(r.error());
    }
    // `competitors` is still unset here: that section is another node, read by
    // ParseCompetitorSettings.
    return s;
}

namespace {

// The most stations [competitors] may follow: the page's table stays short.
constexpr std::int64_t kMostCompetitors = 50;

}  // namespace

Result<CompetitorSettings> ParseCompetitorSettings(const toml::node& section,
                                                   const std::string& fileName) {
    const toml::table* t = section.as_table();
    if (t == nullptr)
        return At(fileName, section, "« competitors » doit être une table [competitors]");
    if (auto r = UnknownKey(*t, {"radius_km", "max", "pdv_ids"}, fileName, "[competitors]"); !r)
        return Refusal(r.error());
    CompetitorSettings s;
    if (const toml::node* n = t->get("radius_km")) {
        // Whole numbers are accepted beside decimals, so `radius_km = 5` reads as 5.0.
        const auto v =
            n->is_integer() || n->is_floating_point() ? n->value<double>() : std::nullopt;
        // Written as "not inside the range" because TOML can spell nan: it fails both comparisons
        // and is refused, whereas `*v < 0.1 || *v > 100` would let it through.
        if (!v || !(*v >= 0.1 && *v <= 100)) {
            return At(fileName, *n, "« radius_km » doit être une distance de 0.1 à 100 (km)");
        }
        s.radiusKm = *v;
    }
    std::int64_t most = s.max;
    if (auto r = Refused(
            border::ReadWhole(*t, "max", 1, kMostCompetitors, fileName, most, " (stations)"));
        !r)
        return Refusal(r.error());
    s.max = static_cast<int>(most);
    if (const toml::node* n = t->get("pdv_ids")) {
        const toml::array* ids = n->as_array();
        // An empty list is refused rather than read as no list, because an empty `pdvIds` in the
        // result means that the stations are chosen by distance.
        if (ids == nullptr || ids->empty() || ids->size() > kMostCompetitors) {
            return At(fileName, *n,
                      "« pdv_ids » doit être une liste de 1 à " + std::to_string(kMostCompetitors) +
                          " identifiants de stations");
        }
        for (const toml::node& id : *ids) {
            std::string text = PdvIdOf(id);
            if (!IsPdvId(text)) {
                return At(
                    fileName, id,
                    "« pdv_ids » ne contient que des identifiants de stations : des chiffres");
            }
            // Compares the ids as texts, after PdvIdOf, so 75001002 and "75001002" in one list
            // count as the same station. With 50 entries at most, a linear search is enough.
            if (std::find(s.pdvIds.begin(), s.pdvIds.end(), text) != s.pdvIds.end()) {
                return At(fileName, id,
                          "la station « " + text + " » est deux fois dans « pdv_ids »");
            }
            s.pdvIds.push_back(std::move(text));
        }
    }
    return s;
}

}  // namespace totem::declaration
