/*
 * Turns the codes and log lines of libmosquitto, OpenSSL and the system into one French sentence
 * for the user. The functions keep no state and cover the stages of a connection: reaching an
 * address, the TLS handshake, the broker's answer, then refused topics. UnreachableReason builds
 * on NetworkReason, asked once for each address tried. Tests run from the precise to the general,
 * and the last resort quotes the code or the library's own words, so their order matters.
 */
#include "fleet/mqtt_reasons.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include "cli/system_text.h"
#include "fleet/socket_fault.h"

namespace totem::fleet {
namespace {

using cli::SystemError;
using cli::SystemText;

// An exact, case-sensitive search: a library that words its log differently falls through to the
// general sentence.
bool Has(const std::vector<std::string>& lines, const char* part) {
    for (const auto& l : lines) {
        if (l.find(part) != std::string::npos) return true;
    }
    return false;
}

// OpenSSL's own words from "OpenSSL Error[0]: error:0A000086:SSL routines::certificate
// verify failed": what follows the last "::" or ':'.
std::string OpenSslWords(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        if (l.find("OpenSSL Error") == std::string::npos) continue;
        const auto at = l.rfind(':');
        return at == std::string::npos ? l : l.substr(at + 1);
    }
    // Without an OpenSSL line the first log line serves; with no lines at all the result is empty
    // and TlsReason adds nothing.
    return lines.empty() ? std::string() : lines.front();
}

}  // namespace

// `code` is an MQTT 5 reason code. One without its own sentence keeps its number: 128 gives "le
// courtier refuse la connexion (code 128)".
std::string ConnackReason(int code) {
    switch (code) {
        case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        case MQTT_RC_NOT_AUTHORIZED:
            return "le courtier refuse ce nom d'utilisateur ou ce mot de passe";
        case MQTT_RC_CLIENTID_NOT_VALID: return "le courtier refuse l'identifiant de connexion";
        case MQTT_RC_BANNED: return "le courtier a banni ce client";
        case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
            return "le courtier ne parle pas MQTT 5 (Mosquitto 1.6 ou plus récent attendu)";
        case MQTT_RC_SERVER_UNAVAILABLE:
        case MQTT_RC_SERVER_BUSY: return "le courtier est indisponible ou surchargé";
        case MQTT_RC_CONNECTION_RATE_EXCEEDED:
            return "le courtier refuse : trop de connexions en peu de temps";
        case MQTT_RC_QUOTA_EXCEEDED: return "le courtier refuse : quota dépassé";
        case MQTT_RC_BAD_AUTHENTICATION_METHOD:
            return "le courtier refuse la méthode d'authentification";
        default: return "le courtier refuse la connexion (code " + std::to_string(code) + ")";
    }
}

// The user name appears only in the access-list sentence, where it tells which account lacks the
// right; a connection without one becomes "ce client".
std::string DeniedReason(int code, const std::string& topic, const std::string& username) {
    const std::string who = username.empty() ? "ce client" : "« " + username + " »";
    if (code == MQTT_RC_NOT_AUTHORIZED)
        return "la liste d'accès du courtier ne permet pas à " + who + " d'utiliser " + topic;
    if (code == MQTT_RC_QUOTA_EXCEEDED) return "le courtier refuse " + topic + " : quota dépassé";
    if (code == MQTT_RC_PACKET_TOO_LARGE)
        return "le courtier refuse " + topic + " : message trop grand";
    return "le courtier refuse " + topic + " (code " + std::to_string(code) + ")";
}

// The meaning of `err` depends on `mosqError`: a getaddrinfo code for a failed lookup, an errno
// for MOSQ_ERR_ERRNO, unused for the others. The lookup is therefore handled first, and errno is
// read only once every other result has returned.
std::string NetworkReason(int mosqError, int err, const std::string& host) {
    const std::string broker = "le courtier " + host;
    if (mosqError == MOSQ_ERR_EAI || mosqError == MOSQ_ERR_LOOKUP) {
        // libmosquitto leaves getaddrinfo's own code where errno would be.
        switch (LookupFaultOf(err)) {
            case LookupFault::NoName: return "nom d'hôte inconnu : " + host;
            case LookupFault::Again:
                return "nom d'hôte " + host + " introuvable pour l'instant (DNS)";
            case LookupFault::Other: break;
        }
        return "nom d'hôte " + host + " introuvable" + SystemText(LookupWords(err));
    }
    if (mosqError == MOSQ_ERR_TIMEOUT)
        return broker + " ne répond pas (aucune réponse MQTT dans le délai)";
    if (mosqError == MOSQ_ERR_KEEPALIVE)
        return broker + " ne répond plus (aucune réponse dans le délai de maintien)";
    // MOSQ_ERR_ERRNO with errno 0 names no system error, so it is told as a lost connection.
    // DriveIo and DriveTick clear errno before calling the library, which keeps an older error
    // from passing for this one.
    if (mosqError == MOSQ_ERR_CONN_LOST || (mosqError == MOSQ_ERR_ERRNO && err == 0))
        return "connexion au courtier perdue";
    if (mosqError == MOSQ_ERR_PROTOCOL || mosqError == MOSQ_ERR_MALFORMED_PACKET)
        return broker + " a répondu hors du protocole MQTT";
    // Past this line only MOSQ_ERR_ERRNO is left, so `err` can be classed as a socket error.
    if (mosqError != MOSQ_ERR_ERRNO)
        return "connexion au courtier impossible" + SystemText(mosquitto_strerror(mosqError));
    switch (SocketFaultOf(err)) {
        case SocketFault::Refused:
            return broker + " refuse la connexion : rien n'écoute sur ce port";
        case SocketFault::TimedOut: return broker + " ne répond pas (délai dépassé)";
        case SocketFault::Unreachable: return broker + " est injoignable : pas de route réseau";
        case SocketFault::Reset: return "connexion coupée par " + broker;
        case SocketFault::Other: break;
    }
    return broker + " est injoignable" + SystemError(err);
}

// `tried` must hold at least one address: front() is read in every case.
std::string UnreachableReason(const std::string& host, const std::vector<AddressTry>& tried) {
    // One try whose address is the host as configured: a list would only repeat it.
    if (tried.size() == 1 && tried.front().address == host)
        return NetworkReason(tried.front().mosqError, tried.front().err, host);
    std::string list;
    bool alike = true;
    for (const auto& t : tried) {
        list += (list.empty() ? "" : ", ") + t.address;
        // Sentences are compared, not codes, with an empty host so that only the cause counts: two
        // different errno values of the same SocketFault, other than Other, are alike.
        alike = alike && NetworkReason(t.mosqError, t.err, "") ==
                             NetworkReason(tried.front().mosqError, tried.front().err, "");
    }
    const std::string addresses =
        tried.size() == 1 ? "adresse essayée : " : "adresses essayées : ";
    // Two addresses A and B that both refuse give the reason once, about the host, followed by
    // "(adresses essayées : A, B)".
    if (alike)
        return NetworkReason(tried.front().mosqError, tried.front().err, host) + " (" + addresses +
               list + ")";
    // With differing causes each address gets its own sentence, in the order tried, joined by " ;
    // ".
    std::string each;
    for (const auto& t : tried)
        each += (each.empty() ? "" : " ; ") + NetworkReason(t.mosqError, t.err, t.address);
    return "le courtier " + host + " est injoignable à toutes ses adresses : " + each;
}

// The first match wins, so a log with several of these phrases gets the earliest sentence here.
// `wrongName` reports a name mismatch even when no log line mentions it.
std::string TlsReason(const std::vector<std::string>& logLines, const std::string& host,
                      const std::string& caFile, bool wrongName) {
    if (wrongName || Has(logLines, "host name verification failed"))
        return "le certificat du courtier n'est pas au nom de « " + host +
               " » : mettez dans l'adresse le nom que porte le certificat";
    // Ahead of the signature test: with no authority loaded, the broker's certificate is not what
    // needs changing.
    if (Has(logLines, "Unable to load CA certificates"))
        return "aucun certificat d'autorité lisible dans " + caFile;
    if (Has(logLines, "certificate verify failed"))
        return "le certificat du courtier n'est pas signé par une autorité de " + caFile +
               " (ou il a expiré)";
    // A listener that does not speak TLS answers with bytes that are no TLS record, or closes;
    // OpenSSL reports these as a wrong version or an unexpected end.
    if (Has(logLines, "wrong version number") || Has(logLines, "unexpected eof"))
        return "le courtier ne répond pas en TLS sur ce port (mqtts:// vers une écoute sans TLS ?)";
    if (Has(logLines, "client certificate") || Has(logLines, "client key"))
        return "certificat client ou sa clé illisible";
    const std::string words = OpenSslWords(logLines);
    return "échec de la négociation TLS avec le courtier" +
           (words.empty() ? "" : SystemText(words));
}

}  // namespace totem::fleet
