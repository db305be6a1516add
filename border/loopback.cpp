/*
 * Reads dotted IPv4 text into one number, whose top byte then tells loopback from the rest.
 */
#include "border/loopback.h"

#include "border/ascii.h"
#include "border/number.h"

namespace totem::border {

std::optional<std::uint32_t> ParseIpv4(std::string_view s) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const auto dot = s.find('.');
        // The first three parts need a dot after them and the last must have none, so 1.2.3 and
        // 1.2.3.4.5 both fail here.
        if ((part < 3) == (dot == std::string_view::npos)) return std::nullopt;
        const std::string_view digits = s.substr(0, dot);
        const auto value =
            digits.size() > 1 && digits[0] == '0' ? std::nullopt : ParseNumber(digits, 255);
        if (!value) return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(*value);
        s = part < 3 ? s.substr(dot + 1) : std::string_view();
    }
    return address;
}

bool IsLoopbackHost(std::string_view host) {
    if (EqualIgnoringCase(host, "localhost") || host == "::1") return true;
    const auto a = ParseIpv4(host);
    return a && (*a >> 24) == 127;
}

}  // namespace totem::border
