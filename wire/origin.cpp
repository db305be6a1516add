/*
 * Turns a name into an Origin through kOriginTable; unmatched names give nullopt or, from
 * OriginOrUnknown, Unknown.
 */
#include "wire/origin.h"

namespace totem::wire {

std::optional<Origin> ParseOrigin(std::string_view name) {
    return FindNamed(kOriginTable, &OriginEntry::origin, &OriginEntry::name, name,
                     std::optional(Origin::Unknown));
}

Origin OriginOrUnknown(std::string_view name) {
    return ParseOrigin(name).value_or(Origin::Unknown);
}

}  // namespace totem::wire
