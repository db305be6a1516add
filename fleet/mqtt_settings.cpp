#include "fleet/mqtt_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace totem::fleet {
namespace {

// Why a file could not be read, in French; the system's words only in
// brackets, for the cases we do not name.
std::string FileError(const std::string& path, int err) {
    switch (err) {
        case ENOENT: return path + " : fichier introuvable";
        case EACCES: return path + " : lecture refusée (droits du fichier ou de son dossier)";
        case EISDIR: return path + " : c'est un dossier, pas un fichier";
        default: return path + " : illisible (système : " + std::strerror(err) + ")";
    }
}

}  // namespace

std::optional<BrokerAddress> ParseMqttUrl(std::string_view url, std::string& error) {
    BrokerAddress a;
    std::string_view rest;
    if (url.substr(0, 7) == "mqtt://") {
        rest = url.substr(7);
        a.port = 1883;
    } else if (url.substr(0, 8) == "mqtts://") {
        rest = url.substr(8);
        a.port = 8883;
        a.tls = true;
    } else {
        error = "l'adresse du courtier doit commencer par mqtt:// ou mqtts://";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "adresse IPv6 sans « ] »";
            return std::nullopt;
        }
        a.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "caractères inattendus après l'adresse IPv6";
                return std::nullopt;
            }
            portText = rest.substr(1);
        }
    } else {
        const auto colon = rest.find(':');
        a.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
    }
    if (a.host.empty() || a.host.find_first_of("/@?# ") != std::string::npos) {
        error = "nom d'hôte du courtier manquant ou invalide";
        return std::nullopt;
    }
    if (!portText.empty() || rest.find(':') != std::string_view::npos) {
        int port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9' || port > 65535) {
                port = -1;
                break;
            }
            port = port * 10 + (c - '0');
        }
        if (portText.empty() || port < 1 || port > 65535) {
            error = "port du courtier invalide (1 à 65535)";
            return std::nullopt;
        }
        a.port = port;
    }
    return a;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || agent::IsLoopback(host);
}

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = FileError(path, errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " : n'est pas un fichier ordinaire";
        return std::nullopt;
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        error = path + " : lisible par d'autres que son propriétaire (chmod 600 " + path + ")";
        return std::nullopt;
    }
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) {
        error = FileError(path, errno);
        return std::nullopt;
    }
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.empty()) {
        error = path + " : mot de passe vide";
        return std::nullopt;
    }
    return text;
}

bool CheckMqttSettings(const MqttSettings& s, BrokerAddress& address, std::string& password,
                       std::string& error) {
    const auto a = ParseMqttUrl(s.url, error);
    if (!a) return false;
    address = *a;
    if (s.certFile.empty() != s.keyFile.empty()) {
        error = "le certificat client et sa clé vont ensemble (cert_file et key_file)";
        return false;
    }
    if (!s.passwordFile.empty() && s.username.empty()) {
        error = "un fichier de mot de passe sans nom d'utilisateur";
        return false;
    }
    password.clear();
    if (s.passwordFile.empty()) return true;
    if (!address.tls && !IsLoopbackHost(address.host)) {
        error =
            "refus d'envoyer le mot de passe en clair à " + address.host + " : utilisez mqtts://";
        return false;
    }
    const auto p = ReadPasswordFile(s.passwordFile, error);
    if (!p) return false;
    password = *p;
    return true;
}

}  // namespace totem::fleet
