/*
 * Turns a name into a SetState through kSetStateTable; unmatched names give nullopt or, from
 * SetStateOrUnknown, Unknown.
 */
#include "wire/set_state.h"

namespace totem::wire {

std::optional<SetState> ParseSetState(std::string_view name) {
    return FindNamed(kSetStateTable, &SetStateEntry::state, &SetStateEntry::name, name,
                     std::optional(SetState::Unknown));
}

SetState SetStateOrUnknown(std::string_view name) {
    return ParseSetState(name).value_or(SetState::Unknown);
}

}  // namespace totem::wire
