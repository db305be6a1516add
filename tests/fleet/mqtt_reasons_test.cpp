// What a head office or a station technician reads when the broker, the
// network or TLS says no: French, and the system's words only in brackets.
#include "fleet/mqtt_reasons.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>

#include <cerrno>

namespace totem::fleet {
namespace {

TEST(MqttReasons, TlsFailuresSayWhichCheckFailed) {
    struct Case {
        std::vector<std::string> lines;
        const char* says;
    };
    const Case cases[] = {
        {{"Error: host name verification failed.",
          "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"},
         "n'est pas au nom de « courtier.exemple.fr »"},
        {{"OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"},
         "n'est pas signé par une autorité de /etc/totem/ca.crt"},
        {{"Error: Unable to load CA certificates, check cafile \"/etc/totem/ca.crt\".",
          "OpenSSL Error[0]: error:05800088:x509 certificate routines::no certificate or crl "
          "found"},
         "aucun certificat d'autorité lisible dans /etc/totem/ca.crt"},
        {{"OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading"},
         "ne répond pas en TLS sur ce port"},
        {{"OpenSSL Error[0]: error:0A00042E:SSL routines::tlsv1 alert protocol version"},
         "(système : tlsv1 alert protocol version)"},
        {{}, "échec de la négociation TLS avec le courtier"},
    };
    for (const auto& c : cases) {
        const std::string r = TlsReason(c.lines, "courtier.exemple.fr", "/etc/totem/ca.crt");
        EXPECT_NE(r.find(c.says), std::string::npos) << r;
        EXPECT_EQ(r.find("OpenSSL"), std::string::npos) << r;
    }
    // OpenSSL's verdict on the name, checked by OpenSSL itself.
    EXPECT_NE(TlsReason({"OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"},
                        "courtier.exemple.fr", "/etc/totem/ca.crt", true)
                  .find("n'est pas au nom de « courtier.exemple.fr »"),
              std::string::npos);
}

TEST(MqttReasons, AnUnreachableNameSaysWhichAddressesWereTried) {
    struct Case {
        const char* name;
        std::string host;
        std::vector<AddressTry> tried;
        std::string says;
    };
    const Case cases[] = {
        {"OneAddressGiven", "127.0.0.1", {{"127.0.0.1", MOSQ_ERR_ERRNO, ECONNREFUSED}},
         "le courtier 127.0.0.1 refuse la connexion : rien n'écoute sur ce port"},
        {"OneAddressOfAName", "courtier.exemple.fr", {{"192.0.2.7", MOSQ_ERR_ERRNO, ETIMEDOUT}},
         "le courtier courtier.exemple.fr ne répond pas (délai dépassé) (adresse essayée : "
         "192.0.2.7)"},
        {"AllAlike",
         "localhost",
         {{"::1", MOSQ_ERR_ERRNO, ECONNREFUSED}, {"127.0.0.1", MOSQ_ERR_ERRNO, ECONNREFUSED}},
         "le courtier localhost refuse la connexion : rien n'écoute sur ce port (adresses "
         "essayées : ::1, 127.0.0.1)"},
        {"EachItsOwn",
         "localhost",
         {{"::1", MOSQ_ERR_ERRNO, ETIMEDOUT}, {"127.0.0.1", MOSQ_ERR_ERRNO, ECONNREFUSED}},
         "le courtier localhost est injoignable à toutes ses adresses : le courtier ::1 ne "
         "répond pas (délai dépassé) ; le courtier 127.0.0.1 refuse la connexion : rien "
         "n'écoute sur ce port"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnreachableReason(c.host, c.tried), c.says) << c.name;
}

TEST(MqttReasons, NetworkAndBrokerAnswersInFrench) {
    struct Case {
        std::string reason;
        const char* says;
    };
    // The second argument is an errno with MOSQ_ERR_ERRNO but a getaddrinfo code with
    // MOSQ_ERR_EAI. EMFILE has no French sentence and falls back to the system's words, as 200
    // falls back to its number. MQTT_RC_NOT_AUTHORIZED reads differently by moment: on connecting
    // it is about the user name or password, on a topic about the access list.
    const Case cases[] = {
        {NetworkReason(MOSQ_ERR_ERRNO, ECONNREFUSED, "b"), "rien n'écoute sur ce port"},
        {NetworkReason(MOSQ_ERR_ERRNO, ETIMEDOUT, "b"), "ne répond pas"},
        {NetworkReason(MOSQ_ERR_ERRNO, EHOSTUNREACH, "b"), "pas de route"},
        {NetworkReason(MOSQ_ERR_ERRNO, EMFILE, "b"), "(système : "},
        {NetworkReason(MOSQ_ERR_EAI, EAI_NONAME, "nulle.part"), "nom d'hôte inconnu : nulle.part"},
        {NetworkReason(MOSQ_ERR_CONN_LOST, 0, "b"), "connexion au courtier perdue"},
        {NetworkReason(MOSQ_ERR_KEEPALIVE, 0, "b"), "ne répond plus"},
        {ConnackReason(MQTT_RC_NOT_AUTHORIZED), "nom d'utilisateur ou ce mot de passe"},
        {ConnackReason(MQTT_RC_BAD_USERNAME_OR_PASSWORD), "nom d'utilisateur ou ce mot de passe"},
        {ConnackReason(MQTT_RC_BANNED), "banni"},
        {ConnackReason(200), "code 200"},
        {DeniedReason(MQTT_RC_NOT_AUTHORIZED, "totem/fleet/sync/x", "st-a"),
         "la liste d'accès du courtier ne permet pas à « st-a » d'utiliser totem/fleet/sync/x"},
    };
    for (const auto& c : cases) EXPECT_NE(c.reason.find(c.says), std::string::npos) << c.reason;
}

}  // namespace
}  // namespace totem::fleet
