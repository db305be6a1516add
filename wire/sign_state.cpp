/*
 * Finds a SignState by its code in kSignStateTable, nullopt when none matches.
 */
#include "wire/sign_state.h"

namespace totem::wire {

std::optional<SignState> ParseSignState(std::string_view code) {
    return FindNamed(kSignStateTable, &SignStateEntry::state, &SignStateEntry::code, code);
}

}  // namespace totem::wire
