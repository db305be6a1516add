#pragma once
// A form as the page sends it (application/x-www-form-urlencoded), read at
// the border into its fields: each field once, only those the form has.
// Pure.
#include <map>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace totem::office {

using Form = std::map<std::string, std::string, std::less<>>;

// "a=1&b=x+y%21" → {a: "1", b: "x y!"}. Refused (French reason): a field
// not in `allowed`, a field twice, text that is not UTF-8 or holds a control
// character other than a line break.
tl::expected<Form, std::string> ParseForm(std::string_view body,
                                          const std::vector<std::string_view>& allowed);

// The field, or "" when the form does not have it.
std::string FormField(const Form& form, std::string_view name);

}  // namespace totem::office
