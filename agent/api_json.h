#pragma once
// The API's JSON: the station's records out, a submitted price set in. The
// body is checked key by key here; what passes is a typed request.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "station/station.h"
#include "wire/set_json.h"

namespace totem::agent {

nlohmann::json SetJson(const journal::PriceSet& set);
nlohmann::json ExchangeJson(const journal::ExchangeRecord& exchange);
nlohmann::json DisplayJson(const station::DisplayView& view);

// `{"prices":{…},"at":"…","force":false,"origin":"web"}` for `display`; the
// request, or why the body is refused (always a 400: malformed, unknown key,
// wrong type, bad time).
wire::Result<station::SubmitRequest> ParseSubmitBody(const std::string& body,
                                                     const std::string& display);

// http/'s error shape, and "product" when one is named.
nlohmann::json ErrorJson(const std::string& code, const std::string& message,
                         std::optional<std::size_t> product = {});

}  // namespace totem::agent
