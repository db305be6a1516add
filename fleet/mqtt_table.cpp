#include "fleet/mqtt_table.h"

#include <set>

#include "border/toml_settings.h"

namespace totem::fleet {

tl::expected<void, std::string> ReadMqttTable(const toml::node& node, const std::string& file,
                                              std::string_view table, bool withStation,
                                              MqttSettings& m) {
    const toml::table* t = node.as_table();
    if (t == nullptr)
        return border::TomlRefusal(file, node.source(),
                                   "« mqtt » doit être une table " + std::string(table));
    std::set<std::string_view> known{"url",     "username",  "password_file",
                                     "ca_file", "cert_file", "key_file"};
    if (withStation) known.insert("station");
    if (auto r = border::KnownKeys(*t, known, file, " dans " + std::string(table)); !r) return r;
    return border::ReadTexts(*t,
                             {{"url", &m.url},
                              {"station", &m.station},
                              {"username", &m.username},
                              {"password_file", &m.passwordFile},
                              {"ca_file", &m.caFile},
                              {"cert_file", &m.certFile},
                              {"key_file", &m.keyFile}},
                             file);
}

}  // namespace totem::fleet
