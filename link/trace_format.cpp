/*
 * Formats one trace line: the time and an arrow, then either a control character's name or the
 * bytes in hex.
 */
#include <cstdio>

#include "control_chars.h"
#include "link_state.h"

namespace totem {

std::string FormatTrace(std::uint32_t ms, TraceItem item, const std::uint8_t* bytes,
                        std::size_t count) {
    char head[32];
    std::snprintf(head, sizeof head, "%4u ms %s ", static_cast<unsigned>(ms),
                  item == TraceItem::Reply ? "←" : "→");
    std::string line = head;
    // The count test comes first, so bytes is not read when count is zero.
    const char* name = count == 1 ? ControlName(bytes[0]) : nullptr;
    if (item == TraceItem::Block) line += "bloc";
    if (item == TraceItem::Bcc) line += "BCC";
    if ((item == TraceItem::Enq || item == TraceItem::Eot || item == TraceItem::Reply) && name) {
        line += name;
        return line;
    }
    for (std::size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        // The head already ends in a space, so the first reply byte drops its own: "← 41 42".
        line += (item == TraceItem::Reply && i == 0) ? hex + 1 : hex;
    }
    return line;
}

}  // namespace totem
