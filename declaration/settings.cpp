#include "settings.h"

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
    return Refusal(Error{Code::Settings, r.error(), {}});
}

Refusal At(const std::string& file, const toml::node& node, const std::string& why) {
    return Refusal(Error{
        Code::Settings, file + ":" + std::to_string(node.source().begin.line) + ": " + why, {}});
}

Result<void> UnknownKey(const toml::table& t, const std::set<std::string_view>& known,
                        const std::string& file, const std::string& where) {
    return Refused(border::KnownKeys(t, known, file, " dans " + where));
}

bool IsPdvId(std::string_view id) {
    if (id.empty() || id.size() > 12) return false;
    for (const char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

Result<void> Minutes(const toml::table& t, std::string_view key, int low, int high,
                     const std::string& file, std::chrono::minutes& out) {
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
    std::set<std::string_view> products;
    for (const Product& p : kProducts) products.insert(p.key);
    if (auto r = UnknownKey(*t, products, file, "[declaration.mapping]"); !r) return r;
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        const toml::node* n = t->get(kProducts[i].key);
        if (n == nullptr) continue;
        const auto name = n->value<std::string>();
        if (!n->is_string() || !name) {
            return At(file, *n, std::string("« ") + kProducts[i].key + " » doit être un texte");
        }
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
    if (id->is_integer()) {
        const auto v = id->value<std::int64_t>();
        if (v && *v > 0) s.pdvId = std::to_string(*v);
    } else if (const auto text = id->value<std::string>(); id->is_string() && text) {
        s.pdvId = *text;
    }
    if (!IsPdvId(s.pdvId)) {
        return At(fileName, *id, "« pdv_id » doit être l'identifiant de la station : des chiffres");
    }
    const toml::node* source = t->get("source");
    const auto sourceText = source ? source->value<std::string>() : std::nullopt;
    if (source == nullptr || !source->is_string() || !sourceText) {
        return At(fileName, source ? *source : section,
                  "[declaration] demande « source » : une adresse http(s) ou un chemin de fichier");
    }
    s.source = *sourceText;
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
    if (auto r = Minutes(*t, "period_minutes", 1, 1440, fileName, s.period); !r)
        return Refusal(r.error());
    if (auto r = Minutes(*t, "grace_minutes", 0, 1440, fileName, s.grace); !r)
        return Refusal(r.error());
    if (const toml::node* n = t->get("mapping")) {
        if (auto r = ReadMapping(*n, fileName, s.mapping); !r) return Refusal(r.error());
    }
    return s;
}

}  // namespace totem::declaration
