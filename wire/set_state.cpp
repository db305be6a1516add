#include "wire/set_state.h"

namespace totem::wire {

std::optional<SetState> ParseSetState(std::string_view name) {
    for (const SetStateEntry& e : kSetStateTable) {
        if (e.state != SetState::Unknown && name == e.name) return e.state;
    }
    return std::nullopt;
}

SetState SetStateOrUnknown(std::string_view name) {
    return ParseSetState(name).value_or(SetState::Unknown);
}

}  // namespace totem::wire
