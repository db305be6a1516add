#include "fleet/mqtt_settings.h"

#include "border/loopback.h"
#include "platform/secret_file.h"
#include "platform/url.h"

namespace totem::fleet {

tl::expected<BrokerAddress, std::string> ParseMqttUrl(std::string_view url) {
    const auto u = platform::ReadUrl(url, "du courtier", {"mqtt", "mqtts"});
    if (!u) return tl::unexpected(platform::Said(u.error()));
    // A topic or a query has no place in the broker's address.
    if (!u->path.empty() && u->path != "/")
        return tl::unexpected(
            platform::UrlFaultWords(platform::UrlFault::Host, "du courtier", {"mqtt", "mqtts"}));
    const bool tls = u->scheme == "mqtts";
    return BrokerAddress{u->host, u->port.value_or(tls ? 8883 : 1883), tls};
}

tl::expected<BrokerLogin, std::string> CheckMqttSettings(const MqttSettings& s) {
    auto address = ParseMqttUrl(s.url);
    if (!address) return tl::unexpected(address.error());
    if (s.certFile.empty() != s.keyFile.empty())
        return tl::unexpected(
            std::string("le certificat client et sa clé vont ensemble (cert_file et key_file)"));
    if (!s.passwordFile.empty() && s.username.empty())
        return tl::unexpected(std::string("un fichier de mot de passe sans nom d'utilisateur"));
    BrokerLogin login{*address, {}};
    if (s.passwordFile.empty()) return login;
    if (!address->tls && !border::IsLoopbackHost(address->host))
        return tl::unexpected("refus d'envoyer le mot de passe en clair à " + address->host +
                              " : utilisez mqtts://");
    auto password = platform::ReadSecretLine(s.passwordFile);
    if (!password) return tl::unexpected(platform::Said(password.error()));
    login.password = std::move(*password);
    return login;
}

}  // namespace totem::fleet
