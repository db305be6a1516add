/*
 * Builds the ending of a French message; empty text adds nothing, so SystemError can join both
 * parts unconditionally.
 */
#include "system_text.h"

namespace totem::cli {

std::string SystemText(const std::string& text) {
    return text.empty() ? std::string() : " (système : " + text + ")";
}

std::string SystemError(int osCode) {
    const SystemParts parts = SystemErrorParts(osCode);
    return parts.ours + SystemText(parts.system);
}

}  // namespace totem::cli
