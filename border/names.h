#pragma once
// The names that travel in URLs, topic levels and broker user names. Two
// layers: any name of the fleet (a station, a topic level), and the
// stricter display id, which is always a valid name as well.
#include <cstddef>
#include <string_view>

namespace totem::border {

// A station's name, a topic level, a broker user name: 1 to 64 of
// letters, digits, '-', '_' and '.', so that no name can carry a level
// separator, a wildcard or a blank.
bool IsValidName(std::string_view name);

// A display id is also a segment of the API's paths, where "." and ".."
// mean something: a name of 1 to 32 characters without '.'.
bool IsValidDisplayId(std::string_view id);

// The station's name for people (« Relais des Tilleuls »): shown on the
// page, the report and head office's board, and carried in reports, so it
// must be printable text: UTF-8, 1 to kMaxStationLabel characters, no
// control character, not blank.
inline constexpr std::size_t kMaxStationLabel = 80;
bool IsValidStationLabel(std::string_view label);

}  // namespace totem::border
