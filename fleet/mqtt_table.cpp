/*
 * Copies one parsed TOML table into an MqttSettings in three steps: the node must be a table, its
 * keys must be known, its values are then read through pointers into the caller's struct. Each
 * refusal is returned as Invalid.
 */
#include "fleet/mqtt_table.h"

#include <set>

#include "border/toml_settings.h"

namespace totem::fleet {

Result<void> ReadMqttTable(const toml::node& node, const std::string& file, std::string_view table,
                           bool withStation, MqttSettings& m) {
    const toml::table* t = node.as_table();
    if (t == nullptr)
        return Seam(Code::Invalid,
                    border::TomlRefusal(file, node.source(),
                                        "« mqtt » doit être une table " + std::string(table))
                        .value());
    std::set<std::string_view> known{"url",     "username",  "password_file",
                                     "ca_file", "cert_file", "key_file"};
    // `station` is a known key only for the caller that has one. The list of targets below names
    // it in both cases, so this set is what tells the two callers apart.
    if (withStation) known.insert("station");
    if (auto r = border::KnownKeys(*t, known, file, " dans " + std::string(table)); !r)
        return Seam(Code::Invalid, r.error());
    // The pointers aim straight at the fields of `m`, so a default such as caFile's has to be in
    // place before this call.
    const auto read = border::ReadTexts(*t,
                                        {{"url", &m.url},
                                         {"station", &m.station},
                                         {"username", &m.username},
                                         {"password_file", &m.passwordFile},
                                         {"ca_file", &m.caFile},
                                         {"cert_file", &m.certFile},
                                         {"key_file", &m.keyFile}},
                                        file);
    if (!read) return Seam(Code::Invalid, read.error());
    return {};
}

}  // namespace totem::fleet
