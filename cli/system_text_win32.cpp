#include <windows.h>

#include "link/comm_port.h"
#include "system_text.h"

namespace totem::cli {

SystemParts SystemErrorParts(int osCode) {
    if (osCode == 0) return {};
    // The system's sentence comes in the language of its display: French
    // words follow ours as they are, any other are marked as the system's.
    const std::string text = SystemErrorText(osCode);
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH) return {" : " + text, {}};
    return {{}, text};
}

}  // namespace totem::cli
