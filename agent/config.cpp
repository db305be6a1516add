#include "config.h"

#include <toml++/toml.h>

#include <set>

#include "price_check.h"

namespace totem::agent {

namespace {

std::string At(const std::string& file, const toml::source_region& where, const std::string& why) {
    return file + ":" + std::to_string(where.begin.line) + ": " + why;
}

// Refuses a key the agent does not know, so a typing error is not ignored.
std::string UnknownKeys(const toml::table& table, const std::set<std::string_view>& known,
                        const std::string& file, const std::string& section) {
    for (const auto& [key, node] : table) {
        if (known.count(key.str()) == 0) {
            return At(file, key.source(),
                      "clé inconnue « " + std::string(key.str()) + " »" + section);
        }
    }
    return {};
}

std::string ReadString(const toml::table& table, std::string_view key, const std::string& file,
                       std::string& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return {};
    const auto value = node->value<std::string>();
    if (!node->is_string() || !value) {
        return At(file, node->source(), "« " + std::string(key) + " » doit être un texte");
    }
    out = *value;
    return {};
}

std::string ReadDisplays(const toml::node& node, const std::string& file,
                         std::vector<DisplayConfig>& out) {
    const toml::array* list = node.as_array();
    if (list == nullptr || !list->is_array_of_tables()) {
        return At(file, node.source(), "« display » doit être une liste de tables [[display]]");
    }
    out.clear();
    for (const toml::node& entry : *list) {
        const toml::table& t = *entry.as_table();
        std::string e = UnknownKeys(t, {"id", "port", "price_pattern"}, file, " dans [[display]]");
        DisplayConfig d;
        d.pricePattern = kDefaultPricePattern;
        if (e.empty()) e = ReadString(t, "id", file, d.id);
        if (e.empty()) e = ReadString(t, "port", file, d.port);
        if (e.empty()) e = ReadString(t, "price_pattern", file, d.pricePattern);
        if (!e.empty()) return e;
        if (d.id.empty() || d.port.empty()) {
            return At(file, entry.source(), "un [[display]] demande « id » et « port »");
        }
        if (!IsValidDisplayId(d.id)) {
            return At(file, entry.source(), "identifiant d'afficheur invalide « " + d.id + " »");
        }
        if (const auto pattern = PricePattern::Compile(d.pricePattern); !pattern) {
            const toml::node* n = t.get("price_pattern");
            return At(file, (n != nullptr ? *n : entry).source(), pattern.error());
        }
        out.push_back(std::move(d));
    }
    return {};
}

std::string ReadMqtt(const toml::node& node, const std::string& file, MqttConfig& m) {
    const toml::table* t = node.as_table();
    if (t == nullptr) return At(file, node.source(), "« mqtt » doit être une table [mqtt]");
    std::string e = UnknownKeys(
        *t, {"url", "station", "username", "password_file", "ca_file", "cert_file", "key_file"},
        file, " dans [mqtt]");
    const std::pair<const char*, std::string*> keys[] = {
        {"url", &m.url},           {"station", &m.station},
        {"username", &m.username}, {"password_file", &m.passwordFile},
        {"ca_file", &m.caFile},    {"cert_file", &m.certFile},
        {"key_file", &m.keyFile}};
    for (const auto& [key, out] : keys) {
        if (e.empty()) e = ReadString(*t, key, file, *out);
    }
    return e;
}

}  // namespace

std::vector<DisplayConfig> DefaultDisplays() { return {{"totem", "com1", kDefaultPricePattern}}; }

std::string ParseConfigText(std::string_view text, const std::string& fileName,
                            AgentConfig& config) {
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        return At(fileName, e.source(), std::string(e.description()));
    }
    std::string e = UnknownKeys(root,
                                {"listen", "state_dir", "token_file", "refresh_minutes",
                                 "journal_keep_days", "display", "mqtt", "declaration"},
                                fileName, "");
    if (e.empty()) e = ReadString(root, "listen", fileName, config.listen);
    if (e.empty()) e = ReadString(root, "state_dir", fileName, config.stateDir);
    if (e.empty()) e = ReadString(root, "token_file", fileName, config.tokenFile);
    if (!e.empty()) return e;
    if (const toml::node* n = root.get("listen"); n && !ParseListen(config.listen)) {
        return At(fileName, n->source(), "adresse d'écoute invalide « " + config.listen + " »");
    }
    if (const toml::node* n = root.get("refresh_minutes")) {
        const auto v = n->value<std::int64_t>();
        if (!n->is_integer() || !v || *v < 0 || *v > 1440) {
            return At(fileName, n->source(), "« refresh_minutes » doit être un entier de 0 à 1440");
        }
        config.refreshMinutes = static_cast<int>(*v);
    }
    if (const toml::node* n = root.get("journal_keep_days")) {
        const auto v = n->value<std::int64_t>();
        if (!n->is_integer() || !v || *v < 0 || *v > kMaxJournalKeepDays) {
            return At(fileName, n->source(),
                      "« journal_keep_days » doit être un entier de 0 à " +
                          std::to_string(kMaxJournalKeepDays));
        }
        config.journalKeepDays = static_cast<int>(*v);
    }
    if (const toml::node* n = root.get("display")) {
        e = ReadDisplays(*n, fileName, config.displays);
        if (!e.empty()) return e;
    }
    if (const toml::node* n = root.get("mqtt")) {
        e = ReadMqtt(*n, fileName, config.mqtt);
        if (!e.empty()) return e;
    }
    if (const toml::node* n = root.get("declaration")) {
        auto d = declaration::ParseDeclarationSettings(*n, fileName);
        if (!d) return d.error();
        config.declaration = std::move(*d);
    }
    return CheckConfig(config).empty() ? std::string() : fileName + ": " + CheckConfig(config);
}

std::string CheckConfig(const AgentConfig& config) {
    if (!ParseListen(config.listen)) return "adresse d'écoute invalide « " + config.listen + " »";
    if (config.refreshMinutes < 0 || config.refreshMinutes > 1440) {
        return "l'intervalle de rafraîchissement doit aller de 0 à 1440 minutes";
    }
    if (config.journalKeepDays < 0 || config.journalKeepDays > kMaxJournalKeepDays) {
        return "la durée de conservation du journal doit aller de 0 à " +
               std::to_string(kMaxJournalKeepDays) + " jours";
    }
    std::set<std::string> ids;
    for (const DisplayConfig& d : config.displays) {
        if (!IsValidDisplayId(d.id)) return "identifiant d'afficheur invalide « " + d.id + " »";
        if (!ids.insert(d.id).second) return "afficheur « " + d.id + " » déclaré deux fois";
        if (const auto pattern = PricePattern::Compile(d.pricePattern); !pattern) {
            return pattern.error();
        }
    }
    return {};
}

bool IsValidDisplayId(std::string_view id) {
    if (id.empty() || id.size() > 32) return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<DisplayConfig> ParseDisplayOption(std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq + 1 == text.size()) return std::nullopt;
    DisplayConfig d{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)),
                    kDefaultPricePattern};
    if (!IsValidDisplayId(d.id)) return std::nullopt;
    return d;
}

namespace {

// "127.0.0.1" → its four bytes, in inet_pton's strict form: four decimal
// parts of 0 to 255, no leading zero.
std::optional<std::uint32_t> ParseIpv4(std::string_view s) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (s.empty() || s.front() != '.') return std::nullopt;
            s.remove_prefix(1);
        }
        std::size_t n = 0;
        unsigned value = 0;
        while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9')
            value = value * 10 + (s[n++] - '0');
        if (n == 0 || n > 3 || value > 255 || (n > 1 && s[0] == '0')) return std::nullopt;
        address = address << 8 | value;
        s.remove_prefix(n);
    }
    if (!s.empty()) return std::nullopt;
    return address;
}

}  // namespace

std::optional<ListenAddress> ParseListen(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    ListenAddress a{std::string(text.substr(0, colon)), 0};
    if (!ParseIpv4(a.host)) return std::nullopt;
    const std::string_view port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (const char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        a.port = a.port * 10 + (c - '0');
    }
    if (a.port > 65535) return std::nullopt;
    return a;
}

bool IsLoopback(const std::string& host) {
    const auto a = ParseIpv4(host);
    return a && (*a >> 24) == 127;
}

bool IsTokenFree(const std::string& host) {
    const auto a = ParseIpv4(host);
    return a && *a == 0x7F000001;
}

}  // namespace totem::agent
