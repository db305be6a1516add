/*
 * Turns the text of the broker settings into an address and a password, or a refusal.
 * CheckMqttSettings runs ParseMqttUrl first, then the rules between fields, and opens the password
 * file last, once the other checks have passed.
 */
#include "fleet/mqtt_settings.h"

#include "border/loopback.h"
#include "platform/secret_file.h"
#include "platform/url.h"

namespace totem::fleet {

Result<BrokerAddress> ParseMqttUrl(std::string_view url) {
    const auto u = platform::ReadUrl(url, "du courtier", {"mqtt", "mqtts"});
    if (!u) return Seam(Code::Invalid, u.error());
    // A topic or a query has no place in the broker's address.
    if (!u->path.empty() && u->path != "/")
        return Fail(Code::Invalid, platform::UrlFaultWords(platform::UrlFault::Host, "du courtier",
                                                           {"mqtt", "mqtts"}));
    const bool tls = u->scheme == "mqtts";
    return BrokerAddress{u->host, u->port.value_or(tls ? 8883 : 1883), tls};
}

Result<BrokerLogin> CheckMqttSettings(const MqttSettings& s) {
    auto address = ParseMqttUrl(s.url);
    if (!address) return tl::unexpected(address.error());
    // The two tests differ only when one file of the pair is given; both or neither passes.
    if (s.certFile.empty() != s.keyFile.empty())
        return Fail(Code::Invalid,
                    "le certificat client et sa clé vont ensemble (cert_file et key_file)");
    if (!s.passwordFile.empty() && s.username.empty())
        return Fail(Code::Invalid, "un fichier de mot de passe sans nom d'utilisateur");
    BrokerLogin login{*address, {}};
    if (s.passwordFile.empty()) return login;
    if (!address->tls && !border::IsLoopbackHost(address->host))
        return Fail(Code::Invalid, "refus d'envoyer le mot de passe en clair à " + address->host +
                                       " : utilisez mqtts://");
    auto password = platform::ReadSecretLine(s.passwordFile);
    if (!password) return Seam(Code::Invalid, password.error());
    login.password = std::move(*password);
    return login;
}

}  // namespace totem::fleet
