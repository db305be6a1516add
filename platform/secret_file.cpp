#include "platform/secret_file.h"

#include <algorithm>

namespace totem::platform {

Result<std::string> ReadSecretLine(const std::string& path) {
    auto text = ReadSecretFile(path);
    if (!text) return text;
    text->erase(std::min(text->find_first_of("\r\n"), text->size()));
    if (text->empty())
        return tl::unexpected(
            Error<Code>{Code::Refused, path + " : rien sur la première ligne", {}});
    return text;
}

Result<std::string> ReadTokenFile(const std::string& path) {
    auto text = ReadSecretFile(path);
    if (!text) return text;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' '))
        text->pop_back();
    if (text->size() < 16 || text->find_first_of(" \t\r\n") != std::string::npos)
        return tl::unexpected(
            Error<Code>{Code::Refused,
                        path + " : le jeton doit tenir sur une ligne de 16 caractères au moins",
                        {}});
    return text;
}

}  // namespace totem::platform
