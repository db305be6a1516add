#pragma once
// Which hosts only this machine can mean. A token left out, a password in
// the clear, plain HTTP: each is allowed only towards these.
#include <cstdint>
#include <optional>
#include <string_view>

namespace totem::border {

// "127.0.0.1" → its four bytes, in inet_pton's strict form: four decimal
// parts of 0 to 255, no leading zero.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// 127.0.0.0/8, ::1 or localhost (in any case): a host name alone, without
// brackets or port.
bool IsLoopbackHost(std::string_view host);

}  // namespace totem::border
