#pragma once
// The API's JSON: the station's records out, a submitted price set in. The
// body is checked key by key here; what passes is a typed request.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "station/set_json.h"
#include "station/station.h"

namespace totem::agent {

nlohmann::json SetJson(const PriceSet& set);
nlohmann::json ExchangeJson(const ExchangeRecord& exchange);
nlohmann::json DisplayJson(const DisplayView& view);

// `{"prices":{…},"at":"…","force":false,"origin":"web"}` for `display`; the
// request, or why the body is refused (always a 400: malformed, unknown key,
// wrong type, bad time).
InputResult<SubmitRequest> ParseSubmitBody(const std::string& body, const std::string& display);

// {"error":code,"message":…} (and "product" when one is named).
nlohmann::json ErrorJson(const std::string& code, const std::string& message,
                         std::optional<std::size_t> product = {});

}  // namespace totem::agent
