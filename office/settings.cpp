/*
 * Fills an OfficeSettings from TOML text and refuses it when its values do not hold together.
 * ParseSettingsText makes two passes: ReadSettings reads the keys one by one into `s`, then
 * CheckSettings weighs the values against one another. The readers written here leave their target
 * alone when the key is absent, so what the caller put there stands. The first refusal ends the
 * work, and as `s` is filled along the way, it may then be partly changed.
 */
#include "office/settings.h"

#include <cmath>
#include <set>
#include <utility>

#include "border/loopback.h"
#include "border/own_page.h"
#include "border/toml_settings.h"
#include "fleet/mqtt_table.h"
#include "http/listen_address.h"
#include "office/webhook_sign.h"

namespace totem::office {
namespace {

using border::KnownKeys;
using border::ReadText;
using border::TomlRefusal;
using border::TomlResult;

TomlResult ReadDuration(const toml::table& t, std::string_view key, const std::string& file,
                        std::chrono::seconds& out) {
    std::string text;
    // An absent key returns success here with `out` untouched. Past this line the key exists,
    // which the refusal below needs to give its place in the file.
    if (auto r = ReadText(t, key, file, text); !r || t.get(key) == nullptr) return r;
    const auto d = ParseDuration(text);
    if (!d)
        return TomlRefusal(
            file, t.get(key)->source(),
            "« " + std::string(key) + " » doit être une durée comme « 10min », « 90s » ou « 1h »");
    out = *d;
    return {};
}

TomlResult ReadHostNames(const toml::table& t, const std::string& file,
                         std::vector<std::string>& out) {
    const toml::node* n = t.get("host_names");
    if (n == nullptr) return {};
    const toml::array* list = n->as_array();
    const auto refused = [&](const toml::node& where) {
        return TomlRefusal(file, where.source(),
                           "« host_names » est une liste de noms comme [\"siege.exemple.fr\"], "
                           "sans port");
    };
    if (list == nullptr) return refused(*n);
    // The file's list replaces the names already held instead of adding to them; an empty list
    // leaves none.
    out.clear();
    for (const toml::node& entry : *list) {
        const auto name = entry.value<std::string>();
        // The type is tested first, so `*name` is read only when there is a string. One bad entry
        // refuses the whole list, and the refusal points at that entry.
        if (!entry.is_string() || !border::IsValidHostName(*name)) return refused(entry);
        out.push_back(*name);
    }
    return {};
}

// A share in percent, above 0 and at most 100; `out` is kept when absent.
TomlResult ReadPercent(const toml::table& t, const char* key, const std::string& file,
                       double& out) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return {};
    const auto v = n->value<double>();
    // Written as !(*v > 0) and not as *v <= 0 so that TOML's nan is refused too: each comparison
    // with it is false.
    if (!(n->is_integer() || n->is_floating_point()) || !v || !(*v > 0) || *v > 100)
        return TomlRefusal(file, n->source(),
                           std::string("« ") + key + " » doit être un nombre de 0 à 100 (exclu 0)");
    out = *v;
    return {};
}

TomlResult ReadApproval(const toml::table& t, const std::string& file, ApprovalRule& rule) {
    if (const toml::node* n = t.get("approval")) {
        // A value that is not a string becomes nullopt and so gets the same refusal as an unknown
        // word.
        const auto mode =
            n->is_string() ? ParseApprovalMode(*n->value<std::string>()) : std::nullopt;
        if (!mode)
            return TomlRefusal(file, n->source(),
                               "« approval » vaut « toujours », « au-dela » ou « jamais »");
        rule.mode = *mode;
    }
    // Starts from the rule's present value, which an absent key leaves in place. The upper bound
    // of 1'000'000 fits an int, so the cast back loses nothing.
    std::int64_t maxStations = rule.maxStations;
    if (auto r = border::ReadWhole(t, "approval_max_stations", 0, 1'000'000, file, maxStations); !r)
        return r;
    rule.maxStations = static_cast<int>(maxStations);
    double percent = rule.maxMoveBasisPoints / 100.0;
    if (auto r = ReadPercent(t, "approval_max_move_percent", file, percent); !r) return r;
    // The file speaks in percent and the rule in hundredths of one: 2.5 becomes 250. Rounding
    // matters, as 0.29 * 100 comes out just under 29 in a double and a plain cast would give 28.
    rule.maxMoveBasisPoints = static_cast<int>(std::lround(percent * 100));
    return {};
}

}  // namespace

namespace {

// The settings file's refusal under head office's code.
tl::unexpected<Error> Refused(const TomlResult& r) {
    return tl::unexpected(From(Code::Refused, r.error()));
}

Result<void> ReadSettings(std::string_view text, const std::string& file, OfficeSettings& s) {
    toml::table root;
    try {
        // toml::parse reports bad syntax by throwing; it is caught here so that the caller gets a
        // refusal with its place in the file, like the others.
        root = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        return Refused(TomlRefusal(file, e.source(), std::string(e.description())));
    }
    if (auto r =
            KnownKeys(root, {"office"}, file, " dans le fichier (seule la table [office] est lue)");
        !r)
        return Refused(r);
    const toml::node* node = root.get("office");
    // A file without the table is refused rather than read as one that leaves every key out.
    if (node == nullptr) return Fail(Code::Refused, file + ": pas de table [office]");
    const toml::table* t = node->as_table();
    if (t == nullptr)
        return Refused(
            TomlRefusal(file, node->source(), "« office » doit être une table [office]"));
    // This list has to name each key read below, so a new setting is added in both places.
    if (auto r = KnownKeys(
            *t,
            {"listen", "tls_cert_file", "tls_key_file", "host_names", "users_file", "state_dir",
             "mqtt", "approval", "approval_max_stations", "approval_max_move_percent",
             "offline_after", "converge_within", "republish_after", "webhook_url",
             "webhook_secret_file", "metrics_token_file", "max_displays", "gap_to_median_percent",
             "median_move_percent"},
            file, " dans [office]");
        !r)
        return Refused(r);
    // Only texts are taken here; whether an address, a path or a URL is acceptable waits for
    // CheckSettings, once all of them are known.
    if (auto r = border::ReadTexts(*t,
                                   {{"listen", &s.listen},
                                    {"tls_cert_file", &s.tlsCertFile},
                                    {"tls_key_file", &s.tlsKeyFile},
                                    {"users_file", &s.usersFile},
                                    {"state_dir", &s.stateDir},
                                    {"webhook_url", &s.webhookUrl},
                                    {"webhook_secret_file", &s.webhookSecretFile},
                                    {"metrics_token_file", &s.metricsTokenFile}},
                                   file);
        !r)
        return Refused(r);
    if (const toml::node* n = t->get("mqtt")) {
        if (auto r = fleet::ReadMqttTable(*n, file, "[office.mqtt]", false, s.mqtt); !r)
            return tl::unexpected(From(Code::Refused, r.error()));
    }
    if (auto r = ReadHostNames(*t, file, s.hostNames); !r) return Refused(r);
    if (auto r = ReadApproval(*t, file, s.approval); !r) return Refused(r);
    if (auto r = ReadDuration(*t, "offline_after", file, s.alerts.offlineAfter); !r)
        return Refused(r);
    if (auto r = ReadDuration(*t, "converge_within", file, s.alerts.convergeWithin); !r)
        return Refused(r);
    if (auto r = ReadDuration(*t, "republish_after", file, s.republishAfter); !r) return Refused(r);
    // Shares of the local median, written in percent.
    for (const auto& [key, share] : {std::pair{"gap_to_median_percent", &s.alerts.gapToMedian},
                                     std::pair{"median_move_percent", &s.alerts.medianMove}}) {
        // The settings hold a fraction and the file a percentage, so 5 in the file is kept as
        // 0.05. The present share is first turned into percent to give ReadPercent a value to
        // leave in place when the key is absent.
        double percent = *share * 100;
        if (auto r = ReadPercent(*t, key, file, percent); !r) return Refused(r);
        *share = percent / 100;
    }
    // Goes through a signed 64-bit copy because ReadWhole writes one; the range of 1 to 256 makes
    // the cast back to size_t exact.
    std::int64_t maxDisplays = static_cast<std::int64_t>(s.intake.maxDisplays);
    if (auto r = border::ReadWhole(*t, "max_displays", 1, 256, file, maxDisplays); !r)
        return Refused(r);
    s.intake.maxDisplays = static_cast<std::size_t>(maxDisplays);
    return {};
}

}  // namespace

Result<void> ParseSettingsText(std::string_view text, const std::string& file, OfficeSettings& s) {
    if (auto r = ReadSettings(text, file, s); !r) return r;
    // Runs only once the whole file is read, since it compares settings that may stand in any
    // order there.
    if (auto r = CheckSettings(s); !r) {
        Error e = r.error();
        // CheckSettings knows no file, so its words get the name here; those of ReadSettings
        // already carry it.
        e.words = file + ": " + e.words;
        return tl::unexpected(std::move(e));
    }
    return {};
}

// Looks at the finished values, whatever set them, and returns the first refusal. The listen
// address comes first because two later rules depend on its host.
Result<void> CheckSettings(const OfficeSettings& s) {
    const auto listen = http::ParseListen(s.listen);
    if (!listen)
        return Fail(Code::Refused,
                    "adresse d'écoute invalide « " + s.listen + " » (attendu : adresse IPv4:port)");
    // True when exactly one of the two is given. Past this point the certificate alone tells
    // whether there is TLS, which the next rule relies on.
    if (s.tlsCertFile.empty() != s.tlsKeyFile.empty())
        return Fail(Code::Refused,
                    "le certificat et sa clé vont ensemble (tls_cert_file et tls_key_file)");
    if (!border::IsLoopbackHost(listen->host) && s.tlsCertFile.empty())
        return Fail(Code::Refused, "refus d'écouter en clair sur " + listen->host +
                                       " : les mots de passe y passeraient lisibles ; donnez "
                                       "tls_cert_file et tls_key_file, ou écoutez sur 127.0.0.1");
    if (!border::IsLoopbackHost(listen->host) && s.hostNames.empty())
        return Fail(Code::Refused,
                    "sur " + listen->host +
                        ", donnez host_names : les noms par lesquels on joint le siège "
                        "(une requête qui en nomme un autre est refusée)");
    // Checked here as well as in ReadHostNames, because this function may be given settings that
    // did not come through that reader.
    for (const auto& name : s.hostNames)
        if (!border::IsValidHostName(name))
            return Fail(Code::Refused, "« " + name + " » n'est pas un nom de machine (host_names)");
    if (s.usersFile.empty()) return Fail(Code::Refused, "« users_file » est vide");
    if (s.stateDir.empty() || s.stateDir.front() != '/')
        return Fail(Code::Refused,
                    "« state_dir » doit être un chemin absolu (« " + s.stateDir + " »)");
    // Only whether the URL parses matters here; the result is dropped.
    if (auto broker = fleet::ParseMqttUrl(s.mqtt.url); !broker)
        return tl::unexpected(From(Code::Refused, broker.error()));
    if (s.webhookUrl.empty() != s.webhookSecretFile.empty())
        return Fail(Code::Refused,
                    "le webhook et son secret vont ensemble (webhook_url et webhook_secret_file)");
    // Both were given or both left out, by the rule above, so an empty URL means no webhook and
    // there is nothing to parse.
    if (!s.webhookUrl.empty()) {
        if (auto webhook = ParseHttpUrl(s.webhookUrl); !webhook)
            return tl::unexpected(webhook.error());
    }
    return {};
}

}  // namespace totem::office
