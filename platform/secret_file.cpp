#include "platform/secret_file.h"

#include <algorithm>

namespace totem::platform {

tl::expected<std::string, std::string> ReadSecretLine(const std::string& path) {
    auto text = ReadSecretFile(path);
    if (!text) return text;
    text->erase(std::min(text->find_first_of("\r\n"), text->size()));
    if (text->empty()) return tl::unexpected(path + " : rien sur la première ligne");
    return text;
}

tl::expected<std::string, std::string> ReadTokenFile(const std::string& path) {
    auto text = ReadSecretFile(path);
    if (!text) return text;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
        text->pop_back();
    if (text->size() < 16 || text->find_first_of(" \t\r\n") != std::string::npos)
        return tl::unexpected(path +
                              " : le jeton doit tenir sur une ligne de 16 caractères au moins");
    return text;
}

}  // namespace totem::platform
