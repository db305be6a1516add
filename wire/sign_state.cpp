#include "wire/sign_state.h"

namespace totem::wire {

std::optional<SignState> ParseSignState(std::string_view code) {
    for (const SignStateEntry& e : kSignStateTable) {
        if (code == e.code) return e.state;
    }
    return std::nullopt;
}

}  // namespace totem::wire
