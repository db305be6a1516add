#include "wire/origin.h"

namespace totem::wire {

std::optional<Origin> ParseOrigin(std::string_view name) {
    for (const OriginEntry& e : kOriginTable) {
        if (e.origin != Origin::Unknown && name == e.name) return e.origin;
    }
    return std::nullopt;
}

Origin OriginOrUnknown(std::string_view name) {
    return ParseOrigin(name).value_or(Origin::Unknown);
}

}  // namespace totem::wire
