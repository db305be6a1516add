/*
 * Formats a text as a suffix callers can append untested: empty gives empty.
 */
#include "system_text.h"

namespace totem::cli {

std::string SystemText(const std::string& text) {
    return text.empty() ? std::string() : " (système : " + text + ")";
}

}  // namespace totem::cli
