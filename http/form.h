#pragma once
// A form as a browser sends it (application/x-www-form-urlencoded), read at
// the border into its fields: each field once, only those the form has; and
// written, for a client. A URL's query is decoded the same way. Pure.
#include <map>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "http/error.h"

namespace totem::http {

using Form = std::map<std::string, std::string, std::less<>>;

// One name or value: "+" is a blank, as browsers send forms, then "%XX"
// as PercentDecode. (A time's offset is written "%2B01:00".)
std::string FormDecode(std::string_view part);

// "a=1&&b=x+y" → (a, "1"), (b, "x y"), in order, each decoded; an item
// without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> SplitForm(std::string_view text);

// "a=1&b=x%20y%21": each name and value percent-encoded but for letters,
// digits and "-_.~".
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// "a=1&b=x+y%21" → {a: "1", b: "x y!"}. Refused (Form, French words): a field
// not in `allowed`, a field twice, text that is not UTF-8 or holds a control
// character other than a line break.
Result<Form> ParseForm(std::string_view body, const std::vector<std::string_view>& allowed);

// The field, or "" when the form does not have it.
std::string FormField(const Form& form, std::string_view name);

}  // namespace totem::http
