#pragma once
// Which stations a proposal is for, as a person writes it: "toutes",
// "groupe:nord", station names, separated by blanks or commas, in any mix.
// Read against the stations head office knows, at the border. Pure.
#include <string>
#include <string_view>
#include <vector>

#include "office/error.h"

namespace totem::office {

struct KnownStation {
    std::string name;
    std::string group;
    std::vector<std::string> displays;  // those it said something of
};

// The stations, by name, each once; a French reason for a name no station
// has, a station or a group whose stations never spoke of `display`, or
// nothing at all.
Result<std::vector<std::string>> ResolveTargets(std::string_view text, const std::string& display,
                                                const std::vector<KnownStation>& known);

}  // namespace totem::office
