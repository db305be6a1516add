#include <locale.h>
#include <string.h>

#include <clocale>
#include <cstring>

#include "system_text.h"

namespace totem::cli {

namespace {

bool FrenchMessages() {
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
    return name != nullptr && std::strncmp(name, "fr", 2) == 0;
}

}  // namespace

SystemParts SystemErrorParts(int osCode) {
    if (osCode == 0) return {};
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string plain = c != static_cast<locale_t>(nullptr) ? ::strerror_l(osCode, c) : "";
    const std::string own = std::strerror(osCode);
    // The C library falls back to English for a locale whose messages are
    // not installed: those are not French words either.
    if (FrenchMessages() && own != plain) return {" : " + own, {}};
    return {{}, plain.empty() ? own : plain};
}

}  // namespace totem::cli
